// The first-run window by keyboard alone: Tab reaches every control of every step, each
// shows the focus, and the sign-in form is sent by Return on its button (not in a field),
// with the focus handed back to the password after a refusal.
#include "SetupViewFixture.h"
#include "support/AppLook.h"
#include "support/KeyboardWalk.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

using Step = SetupView::SetupStep;

class SetupViewKeyboardTest : public SetupViewFixture {
protected:
    void render(const QString& name)
    {
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/keyboard"));
        view->grab().save(QStringLiteral(ZK_RENDER_DIR "/keyboard/") + name + QStringLiteral(".png"));
    }
    bool settled()
    {
        return waitFor([this] { return !view->state().isAuthenticating; });
    }
    QWidget* focused() const { return QApplication::focusWidget(); }

    const ScopedAppLook look;
};

} // namespace

TEST_F(SetupViewKeyboardTest, TabReachesEveryControlOfEveryStep)
{
    const struct {
        Step step;
        const char* name;
        QStringList names;
    } steps[] = {
        {Step::welcome, "welcome", {"primaryButton"}},
        {Step::auth, "auth", {"loginTab", "registerTab", "authEmailField", "authPasswordField", "backButton"}},
        {Step::verifyCode, "verifyCode", {"backButton"}},
        {Step::permissions, "permissions", {"backButton", "primaryButton"}},
        {Step::shortcut, "shortcut", {"backButton", "primaryButton"}},
        {Step::ready, "ready", {"backButton", "primaryButton"}},
    };
    makeView();
    for (const auto& [step, name, names] : steps) {
        SCOPED_TRACE(name);
        SetupViewTestAccess::setStep(*view, step);
        settle();
        const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(*view);
        KeyboardWalk::expectReached(stops, names, QString::fromLatin1(name));
        KeyboardWalk::expectEveryControlReached(*view, stops, QString::fromLatin1(name));
        KeyboardWalk::expectRingsDrawn(stops, QString::fromLatin1(name));
        KeyboardWalk::expectNoInvisibleStops(stops, QString::fromLatin1(name));
    }
}

// The steps scroll with the app's slim bar (no arrows, at most 10 wide), the shortcut
// step's own area too, and neither area is a Tab stop.
TEST_F(SetupViewKeyboardTest, TheStepsScrollWithTheSlimBar)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    settle();
    QList<QScrollArea*> areas = view->findChildren<QScrollArea*>();
    ASSERT_GE(areas.size(), 2) << "the step view's area and the shortcut step's";
    for (QScrollArea* area : areas) {
        SCOPED_TRACE(area->objectName().toStdString());
        QScrollBar* bar = area->verticalScrollBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 100;
        option.rect = QRect(0, 0, bar->sizeHint().width(), 300);
        for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_EQ(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).height(), 0) << arrow;
        EXPECT_LE(bar->sizeHint().width(), 10);
        EXPECT_FALSE(area->focusPolicy() & Qt::TabFocus);
    }
}

// A text field shows the focus on its edge, not only by its caret.
TEST_F(SetupViewKeyboardTest, AFocusedTextFieldShowsTheRing)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::auth);
    settle();
    for (const char* name : {"authEmailField", "authPasswordField"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(KeyboardWalk::tabTo(*view, QString::fromLatin1(name)));
        QWidget* field = focused();
        const QImage withFocus = field->grab().toImage();
        render(QStringLiteral("auth_") + QString::fromLatin1(name) + QStringLiteral("_focused"));
        view->setFocus();
        settle();
        ASSERT_NE(focused(), field);
        const QImage without = field->grab().toImage();
        ASSERT_EQ(withFocus.size(), without.size());
        // Along the edge only, where no caret is drawn.
        int changed = 0;
        const int y = withFocus.height() / 2;
        for (int x = 0; x < 3; ++x)
            changed += withFocus.pixel(x, y) != without.pixel(x, y);
        for (int x = withFocus.width() - 3; x < withFocus.width(); ++x)
            changed += withFocus.pixel(x, y) != without.pixel(x, y);
        EXPECT_GT(changed, 0) << "the field's edge looks the same with and without the focus";
    }
}

TEST_F(SetupViewKeyboardTest, ReturnOnTheSubmitButtonSendsTheFormAndARefusalFocusesThePassword)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::auth);
    settle();
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("authEmailField")));
    QTest::keyClicks(focused(), QStringLiteral("anna@example.ru"));
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("authPasswordField")));
    QTest::keyClicks(focused(), QStringLiteral("wrong horse"));

    // Return in a field sends nothing; Return on the focused submit button does, and the
    // refusal puts the focus back in the password field.
    KeyboardWalk::press(*view, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->state().isAuthenticating) << "Return in the password field sent the form";
    EXPECT_FALSE(view->state().authError);
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("submitAuth")));
    KeyboardWalk::press(*view, Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(view->state().authError) << "Return on the submit button sent nothing";
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("authPasswordField"));
    auto* password = child<QLineEdit>(QStringLiteral("authPasswordField"));
    EXPECT_EQ(password->selectedText(), QStringLiteral("wrong horse")) << "the wrong password is not ready to retype";
    render(QStringLiteral("auth_refused_password_focused"));

    // Retyped, then sent by Return on the focused submit button.
    QTest::keyClicks(password, QStringLiteral("correct horse"));
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("submitAuth")));
    render(QStringLiteral("auth_submit_focused"));
    KeyboardWalk::press(*view, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(view->state().authError);
    EXPECT_EQ(step(), Step::permissions);
}

// Tab goes down the step as it reads, and only then to the bar under it, which the window
// made before any step: on the sign-in form as first built and as built again on the way back.
TEST_F(SetupViewKeyboardTest, TabWalksTheStepTopToBottomBeforeTheBar)
{
    makeView();
    for (const Step before : {Step::welcome, Step::verifyCode}) {
        SCOPED_TRACE(int(before));
        SetupViewTestAccess::setStep(*view, before);
        settle();
        SetupViewTestAccess::setStep(*view, Step::auth);
        settle();
        QStringList order;
        for (const KeyboardWalk::Stop& stop : KeyboardWalk::tabThrough(*view))
            if (stop.widget)
                order.append(stop.widget->objectName());
        const std::string walked = order.join(QLatin1Char(' ')).toStdString();
        const qsizetype back = order.indexOf(QStringLiteral("backButton"));
        ASSERT_GE(back, 0) << walked;
        EXPECT_EQ(order.value(0), QStringLiteral("loginTab")) << walked;
        EXPECT_LT(order.indexOf(QStringLiteral("authEmailField")), order.indexOf(QStringLiteral("authPasswordField")))
            << walked;
        EXPECT_LT(order.indexOf(QStringLiteral("authPasswordField")), back) << walked;
    }
}

// A permission's "Разрешить" is pressed by Return once Tab is on it, as by Space: the
// microphone's request is made and its note says why it got nothing.
TEST_F(SetupViewKeyboardTest, ReturnOnAPermissionsRequestButtonAsks)
{
    harness.permissions.accessibility = true;
    harness.permissions.microphone = Permissions::MicrophoneAuthorization::restricted;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::permissions);
    settle();
    QWidget* row = child(QStringLiteral("microphoneRow"));
    ASSERT_TRUE(row);
    auto* note = row->findChild<QLabel*>(QStringLiteral("permissionNote"));
    ASSERT_TRUE(note);
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("requestButton")));
    ASSERT_TRUE(row->isAncestorOf(focused())) << "the first request button is the microphone's";
    KeyboardWalk::press(*view, Qt::Key_Return);
    harness.scheduler.advance(0);
    EXPECT_TRUE(waitFor([&] { return note->isVisibleTo(view.get()); })) << "Return on the focused button asked nothing";
}
