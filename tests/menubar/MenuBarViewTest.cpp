/*
 * Drives a real panel widget over an application state and checks what a user would see and press.
 * A test changes the state or the shared updater, calls settle() so that the panel can rebuild its
 * rows, then finds widgets by object name and reads their texts, geometry or painted pixels.
 * Clicks and keys run the other way, into posted notifications, the commandTriggered signal, the
 * clipboard or the state. The updater is one shared object, so tests that change it put it back
 * through UpdaterReset. The tests at the end work the line limiter and the busy ring without a
 * panel.
 */
#include "menubar/MenuBarView.h"
#include "menubar/BusyRing.h"
#include "menubar/HintChip.h"
#include "menubar/PanelLabels.h"
#include "menubar/StatusPillWidget.h"

#include "history/HistoryFixtures.h"
#include "platform/AppName.h"
#include "platform/NotificationCenter.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/LayoutCheck.h"
#include "support/PaintedText.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/UpdateManager.h"
#include "updates/UpdateManagerTestAccess.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MenuBarPanelWidgets::StatusPillWidget;
namespace T = ZerbKorvelTheme;

// The raw transcript is the same in each run, so a row that copies "raw" proves that the cleaned
// text was empty and the fallback was used.
PipelineHistoryItem run(const QString& cleaned, const QDateTime& at)
{
    PipelineHistoryItem::Fields f = HistoryFixtures::fullFields(QStringLiteral("v"), at);
    f.postProcessedTranscript = cleaned;
    f.rawTranscript = QStringLiteral("raw");
    return PipelineHistoryItem(f);
}

// Reads the labels with this object name below `root`, which must not be null. isVisibleTo() asks
// whether a label would show if `root` did, so it also works in tests that never show the panel,
// where isVisible() would be false for every label. No match gives an empty list, which tests use
// to prove that a label is absent.
QStringList labelTexts(const QWidget* root, const char* objectName)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(objectName)))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

// Whether `colour` (or something within a few steps of it) is drawn in the rectangle.
bool containsColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 6)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=. An
    // empty rectangle runs no turn and gives false. The rectangle has to lie within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

class MenuBarViewTest : public ::testing::Test {
protected:
    MenuBarViewTest() : state(fixture.makeState())
    {
        // Both permissions are granted before the panel is built, so tests start without
        // permission banners and add them by taking a permission away.
        state->permissionRequests().setHasAccessibility(true);
        state->permissionRequests().setHasScreenRecordingPermission(true);
        view = std::make_unique<MenuBarView>(*state, UpdateManager::shared(), fixture.clipboard);
    }
    // The state announces a change before storing it; the panel follows on the next turn.
    void settle() { QCoreApplication::processEvents(); }
    // Returns null when no such button exists, which some tests expect. Fetch the button again
    // after each settle(): a rebuild can replace the rows, and a pointer kept from before may no
    // longer be the one on the panel.
    QAbstractButton* button(const char* name) const
    {
        return view->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // The order matters: members are destroyed in reverse, so the panel goes first, then the state
    // it was given, and last the fixture that made the state and holds the clipboard.
    AppStateFixture fixture;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MenuBarView> view;
};

TEST_F(MenuBarViewTest, FooterCommandsPostTheirNotificationsAndAskToClose)
{
    const struct {
        const char* button;
        const char* notification;
    } rows[] = {
        {"openMainWindow", "ZerbKorvelShowMainWindow"},
        {"openSettings", "showSettings"},
        {"rerunSetup", "showSetup"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QSignalSpy closes(view.get(), &MenuBarView::commandTriggered);
        QAbstractButton* b = button(row.button);
        ASSERT_NE(b, nullptr);
        // A click between the title and the shortcut label counts too.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        ASSERT_EQ(posted.count(), 1);
        EXPECT_EQ(posted.at(0).at(0).toString(), QString::fromLatin1(row.notification));
        EXPECT_TRUE(posted.at(0).at(1).toMap().isEmpty());
        EXPECT_EQ(closes.count(), 1);
    }
    EXPECT_EQ(labelTexts(button("quit"), "footerTitle"),
              QStringList{QStringLiteral("Выйти из ") + AppName::displayName()});
    EXPECT_EQ(labelTexts(button("quit"), "footerShortcut"), QStringList{QStringLiteral("Ctrl+Q")});
    EXPECT_EQ(labelTexts(button("openSettings"), "footerShortcut"), QStringList{QStringLiteral("Ctrl+,")});
    EXPECT_EQ(labelTexts(button("openMainWindow"), "footerShortcut"), QStringList{QStringLiteral("Ctrl+O")});
    EXPECT_TRUE(labelTexts(button("rerunSetup"), "footerShortcut").isEmpty());
    EXPECT_TRUE(labelTexts(button("checkForUpdates"), "footerShortcut").isEmpty());
}

TEST_F(MenuBarViewTest, TheKeysTheFooterNamesRunTheirRowsWhileThePanelHasTheKeyboard)
{
    // Shortcuts fire just in the active window, so the panel is shown and activated first. Without
    // the wait a slow window manager could leave the keys unheard and the test would fail for the
    // wrong reason.
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const struct {
        Qt::Key key;
        const char* notification; // none: the quit, which posts nothing
    } keys[] = {
        {Qt::Key_O, "ZerbKorvelShowMainWindow"},
        {Qt::Key_Comma, "showSettings"},
        {Qt::Key_Q, nullptr},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.notification ? k.notification : "quit");
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QSignalSpy closes(view.get(), &MenuBarView::commandTriggered);
        QTest::keyClick(view.get(), k.key, Qt::ControlModifier);
        EXPECT_EQ(closes.count(), 1) << "the key ran no command";
        if (k.notification) {
            ASSERT_EQ(posted.count(), 1);
            EXPECT_EQ(posted.at(0).at(0).toString(), QString::fromLatin1(k.notification));
        } else {
            EXPECT_EQ(posted.count(), 0);
        }
        // A rebuild of the rows keeps the keys working.
        state->setErrorMessage(QStringLiteral("changed %1").arg(int(k.key)));
        // The message holds the key's number and so differs in each turn; that makes each one a
        // real change, and the next key meets rebuilt rows.
        settle();
    }
    // The other rows have no keys: Ctrl with their letters does nothing.
    QSignalSpy closes(view.get(), &MenuBarView::commandTriggered);
    for (const Qt::Key key : {Qt::Key_R, Qt::Key_U, Qt::Key_P})
        QTest::keyClick(view.get(), key, Qt::ControlModifier);
    EXPECT_EQ(closes.count(), 0);
}

TEST_F(MenuBarViewTest, RunLogLinkSelectsTheRunLogAndOpensTheSettings)
{
    state->setPipelineHistory({run(QStringLiteral("hello"), QDateTime::currentDateTimeUtc())});
    settle();
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    ASSERT_NE(button("allHistoryLink"), nullptr);
    button("allHistoryLink")->click();
    // click() runs the handler before it returns, so the tab and the notification can be read
    // without another settle().
    EXPECT_EQ(state->selectedSettingsTab(), SettingsTab::runLog);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("showSettings"));
}

TEST_F(MenuBarViewTest, FollowsTheStateLive)
{
    const auto pill = [&] { return view->findChild<StatusPillWidget*>("statusPill")->text(); };
    EXPECT_EQ(pill(), QStringLiteral("Готово"));
    EXPECT_EQ(button("screenRecordingBanner"), nullptr);
    EXPECT_TRUE(view->findChildren<QWidget*>("errorRow").isEmpty());

    state->setIsRecording(true);
    state->permissionRequests().setHasScreenRecordingPermission(false);
    state->permissionRequests().setHasAccessibility(false);
    state->setErrorMessage(QStringLiteral("<b>not bold</b>"));
    state->shortcutMonitoring().setHotkeyMonitoringErrorMessage(QStringLiteral("second"));
    // Five changes share this one turn of the event loop, and the panel has to show all of them
    // afterwards.
    settle();
    EXPECT_EQ(pill(), QStringLiteral("Запись"));
    EXPECT_EQ(labelTexts(button("recordButton"), "recordTitle"), QStringList{QStringLiteral("Остановить запись")});
    // The chip is gone while recording, when a click stops the dictation; it is back further down
    // while transcribing, though the button is disabled then.
    EXPECT_EQ(button("recordButton")->findChild<QWidget*>("hintChip"), nullptr);
    ASSERT_NE(button("screenRecordingBanner"), nullptr);
    ASSERT_NE(button("accessibilityBanner"), nullptr);
    EXPECT_LT(button("screenRecordingBanner")->mapTo(view.get(), QPoint()).y(),
              button("accessibilityBanner")->mapTo(view.get(), QPoint()).y());
    EXPECT_EQ(labelTexts(view.get(), "errorText"), (QStringList{"<b>not bold</b>", "second"}));
    for (const QLabel* label : view->findChildren<QLabel*>("errorText"))
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "outside text is never rich text";

    state->setIsRecording(false);
    state->setIsTranscribing(true);
    settle();
    EXPECT_EQ(pill(), QStringLiteral("Распознаю"));
    EXPECT_FALSE(button("recordButton")->isEnabled());
    EXPECT_NE(button("recordButton")->findChild<QWidget*>("hintChip"), nullptr);
}

TEST_F(MenuBarViewTest, RecordButtonStartsAToggleRecordingAndIgnoresClicksWhileTranscribing)
{
    button("recordButton")->click();
    EXPECT_EQ(state->shortcutSessionController().activeMode(), RecordingTriggerMode::toggle)
        << "the click starts a manual toggle session, like the shortcut";

    // A second state and panel keep the toggle session started above out of this check. The state
    // is made busy before its panel is built, so the panel starts with the button disabled and
    // needs no settle().
    AppStateFixture other;
    auto busy = other.makeState();
    busy->setIsTranscribing(true);
    MenuBarView busyView(*busy, UpdateManager::shared(), other.clipboard);
    auto* disabled = busyView.findChild<QAbstractButton*>("recordButton");
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_NE(busy->shortcutSessionController().activeMode(), RecordingTriggerMode::toggle);
}

TEST_F(MenuBarViewTest, RecentRowsShowAgeAndPreviewAndCopyTheStoredText)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<PipelineHistoryItem> history;
    history << run(QString(), now); // raw "raw" stands in
    // 300 seconds read as 5 minutes until 360 have gone by, and 7200 as 2 hours until 10800, so a
    // slow run doesn't change the ages checked below. The age of the first row is left unchecked,
    // as it counts in seconds.
    history << run(QStringLiteral("  второй <i>текст</i>\n"), now.addSecs(-300));
    history << run(QStringLiteral("third"), now.addSecs(-7200));
    history << run(QStringLiteral("fourth"), now.addSecs(-9000));
    state->setPipelineHistory(history);
    settle();

    const QList<QAbstractButton*> rows = view->findChildren<QAbstractButton*>("recentRow");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(labelTexts(rows[1], "preview"), QStringList{QStringLiteral("второй <i>текст</i>")});
    EXPECT_EQ(labelTexts(rows[1], "age"), QStringList{QStringLiteral("5 мин. назад")});
    EXPECT_EQ(labelTexts(rows[2], "age"), QStringList{QStringLiteral("2 ч назад")});

    QSignalSpy closes(view.get(), &MenuBarView::commandTriggered);
    // Far right of a short preview: the whole row is the target.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(rows[1]->width() - 3, rows[1]->height() / 2));
    // The clipboard gets the stored text with its leading spaces and line feed, while the preview
    // above shows it trimmed. The tags are plain text in both.
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("  второй <i>текст</i>\n"));
    EXPECT_EQ(closes.count(), 1);
    rows[0]->click();
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("raw"));

    state->setPipelineHistory({});
    settle();
    EXPECT_TRUE(view->findChildren<QAbstractButton*>("recentRow").isEmpty());
    EXPECT_EQ(view->findChild<QWidget*>("recentsSection"), nullptr);
}

TEST_F(MenuBarViewTest, EmptyHistoryAndNoUpdateEndWithOneDividerAndTheFooter)
{
    QList<QWidget*> dividers;
    for (QWidget* w : view->findChildren<QWidget*>("divider"))
        if (w->isVisibleTo(view.get()))
            dividers << w;
    EXPECT_EQ(dividers.size(), 1);
    EXPECT_EQ(view->findChild<QWidget*>("updateBanner"), nullptr);
    EXPECT_EQ(view->width(), 340);
}

namespace {

// Puts the shared updater back as a test found it.
struct UpdaterReset {
    // The destructor also runs when a failed ASSERT leaves the test early, so a broken test
    // doesn't pass its download on to the next. It runs at the end of the test body, before the
    // fixture takes the panel down.
    UpdateManager& updater;
    ~UpdaterReset()
    {
        UpdateManagerTestAccess::setDownloadProgress(updater, std::nullopt);
        UpdateManagerTestAccess::setUpdateStatus(updater, UpdateStatus::idle());
        UpdateManagerTestAccess::setUpdateAvailable(updater, false);
        UpdateManagerTestAccess::setLatest(updater, std::nullopt, QString());
    }
};

} // namespace

// The banner follows the updater's own state as it changes, with no other event.
TEST_F(MenuBarViewTest, UpdateBannerFollowsTheUpdatersDownload)
{
    UpdateManager& updater = UpdateManager::shared();
    // It needs a name: an unnamed temporary would be destroyed at once and reset the updater
    // before the test has begun.
    const UpdaterReset reset{updater};
    // Joins all the banner's labels, so the test doesn't depend on which of them holds the
    // percentage. Without a banner the text is empty and the checks for a percentage fail.
    const auto bannerText = [&] {
        QWidget* banner = view->findChild<QWidget*>("updateBanner");
        QStringList texts;
        if (banner)
            for (QLabel* label : banner->findChildren<QLabel*>())
                texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    UpdateManagerTestAccess::setUpdateAvailable(updater, true);
    UpdateManagerTestAccess::setUpdateStatus(updater, UpdateStatus::downloading());
    UpdateManagerTestAccess::setDownloadProgress(updater, 0.429);
    settle();
    EXPECT_TRUE(bannerText().contains(QStringLiteral("42%"))) << bannerText().toStdString();
    UpdateManagerTestAccess::setDownloadProgress(updater, 0.9);
    settle();
    EXPECT_TRUE(bannerText().contains(QStringLiteral("90%"))) << bannerText().toStdString();
}

// Where the user started an install: a click on the download's banner cancels it, and a
// failure is said in the banner, whose click offers the update again.
TEST_F(MenuBarViewTest, TheDownloadBannerCancelsAndAFailureIsShownInIt)
{
    UpdateManager& updater = UpdateManager::shared();
    const UpdaterReset reset{updater};
    UpdateManagerTestAccess::setUpdateAvailable(updater, true);
    UpdateManagerTestAccess::setUpdateStatus(updater, UpdateStatus::downloading());
    UpdateManagerTestAccess::setDownloadProgress(updater, 0.3);
    settle();
    // The cast gives null if the banner isn't a button, so the assertion below catches both a
    // missing strip and one that can't be clicked.
    auto* strip = qobject_cast<QAbstractButton*>(view->findChild<QWidget*>(QStringLiteral("updateBanner")));
    ASSERT_TRUE(strip);
    auto* cancel = strip->findChild<QLabel*>(QStringLiteral("updateCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    strip->click();
    // The cancel reaches the updater within click(): the status is idle and the progress empty
    // with no turn of the event loop.
    EXPECT_EQ(updater.updateStatus(), UpdateStatus::idle());
    EXPECT_FALSE(updater.downloadProgress());

    const QString failure = QStringLiteral("Ошибка установки: на диске нет места");
    UpdateManagerTestAccess::setUpdateStatus(updater, UpdateStatus::error(failure));
    settle();
    // Looked up afresh, since the strip found earlier may be gone after the cancel and the
    // failure.
    QWidget* banner = view->findChild<QWidget*>(QStringLiteral("updateBanner"));
    ASSERT_TRUE(banner);
    auto* text = banner->findChild<QLabel*>(QStringLiteral("updateText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), failure);
}

// The update banner in each of its states, with a long failure and a long version, in the
// app's look: whole and inside the panel (the PNGs are kept to look at).
TEST_F(MenuBarViewTest, TheUpdateBannerFitsInEveryState)
{
    const ScopedAppLook look;
    UpdateManager& updater = UpdateManager::shared();
    const UpdaterReset reset{updater};
    GitHubRelease release;
    release.tagName = QStringLiteral("v") + QString("12.345.6789-beta.").repeated(3) + QStringLiteral("1");
    UpdateManagerTestAccess::setLatest(updater, release, release.tagName.mid(1));
    UpdateManagerTestAccess::setUpdateAvailable(updater, true);
    const QString failure = QStringLiteral("Не удалось скачать обновление: сервер закрыл соединение посреди "
                                           "загрузки архива, попробуй ещё раз через пару минут или скачай вручную.");
    const std::pair<const char*, UpdateStatus> states[] = {
        {"offer", UpdateStatus::idle()},
        {"downloading", UpdateStatus::downloading()},
        {"installing", UpdateStatus::installing()},
        {"relaunch", UpdateStatus::readyToRelaunch()},
        {"error", UpdateStatus::error(failure)},
    };
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    QDir().mkpath(folder);
    for (const auto& [name, status] : states) {
        SCOPED_TRACE(name);
        UpdateManagerTestAccess::setUpdateStatus(updater, status);
        // Progress is set for the download alone and cleared for the rest, so no value stays from
        // the state before. The number is wrapped in an optional because ?: needs one common type,
        // which a double and std::nullopt don't have.
        UpdateManagerTestAccess::setDownloadProgress(
            updater, status.kind() == UpdateStatus::Kind::downloading ? std::optional<double>(0.429) : std::nullopt);
        settle();
        view->show();
        // adjustSize() can change how texts wrap, and that leaves new layout events. Handling them
        // and sizing again lets the height come to rest before the picture is taken.
        for (int pass = 0; pass < 3; ++pass) {
            view->adjustSize();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("updateBanner")));
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(folder + QStringLiteral("/menubar-update-%1.png").arg(QString::fromLatin1(name)));
        LayoutCheck::expectClean(*view, QString::fromLatin1(name));
        // While an update is under way the check row cannot be pressed, and reads so: its
        // title is painted faded.
        QWidget* check = view->findChild<QWidget*>(QStringLiteral("checkForUpdates"));
        ASSERT_TRUE(check);
        auto* title = check->findChild<QLabel*>(QStringLiteral("footerTitle"));
        ASSERT_TRUE(title);
        const QColor drawn = PaintedText::inkOf(shot, *view, *title);
        // Glyph edges are blended with the background, so the ink read from the picture need not
        // equal a colour exactly. The test asks which is nearer instead, the full ink or the faded
        // one laid over the row's background, and wants the faded one just when the row is
        // disabled.
        const QColor faded = PaintedText::over(T::withOpacity(T::ink(), T::disabledOpacity),
                                               PaintedText::backgroundOf(shot, *view, *title));
        EXPECT_EQ(PaintedText::distance(drawn, faded) < PaintedText::distance(drawn, T::ink()), !check->isEnabled())
            << drawn.name().toStdString();
        // The strip's texts are white on the gradient.
        for (QLabel* text : view->findChildren<QLabel*>(QStringLiteral("updateText")))
            EXPECT_LE(PaintedText::distance(PaintedText::inkOf(shot, *view, *text), Qt::white), 24)
                << text->text().toStdString() << " " << PaintedText::inkOf(shot, *view, *text).name().toStdString();
        // The install rows take no clicks at all; the download's cancels it.
        QWidget* strip = view->findChild<QWidget*>(QStringLiteral("updateBanner"));
        const bool clickable = status.kind() == UpdateStatus::Kind::idle ||
                               status.kind() == UpdateStatus::Kind::error ||
                               status.kind() == UpdateStatus::Kind::downloading;
        // With this attribute mouse events pass through to what lies beneath, as if the strip
        // weren't there. It must be set for installing and for the wait for the relaunch, and
        // clear for the other three states.
        EXPECT_EQ(strip->testAttribute(Qt::WA_TransparentForMouseEvents), !clickable);
    }
}

// A label inside a button paints with the palette's ButtonText: every text of the panel
// that stands on a button shows its own colour, read from the painted pixels.
TEST_F(MenuBarViewTest, TextsOnButtonsArePaintedInTheirOwnColours)
{
    const ScopedAppLook look;
    UpdateManager& updater = UpdateManager::shared();
    const UpdaterReset reset{updater};
    GitHubRelease release;
    release.tagName = QStringLiteral("v9.0.0");
    UpdateManagerTestAccess::setLatest(updater, release, QStringLiteral("9.0.0"));
    UpdateManagerTestAccess::setUpdateAvailable(updater, true);
    UpdateManagerTestAccess::setUpdateStatus(updater, UpdateStatus::idle());
    // One run, both permissions missing and an update on offer: together they bring the buttons
    // named in the table below onto the panel.
    state->setPipelineHistory({run(QStringLiteral("Готовый текст"), QDateTime::currentDateTimeUtc())});
    state->permissionRequests().setHasAccessibility(false);
    state->permissionRequests().setHasScreenRecordingPermission(false);
    settle();
    view->show();
    view->adjustSize();
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const struct {
        const char* within; // a button, or "" for the whole panel
        const char* label;
        QColor colour;
    } texts[] = {
        {"recordButton", "recordTitle", Qt::white},
        {"updateBanner", "updateText", Qt::white},
        {"accessibilityBanner", "bannerText", T::recording()},
        {"screenRecordingBanner", "bannerText", T::warning()},
        {"allHistoryLink", "linkText", T::accent()},
        {"recentRow", "age", T::withOpacity(T::ink(), 0.45)},
        {"quit", "footerTitle", T::recording()},
        {"quit", "footerShortcut", T::withOpacity(T::recording(), 0.45)},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(std::string(t.within) + "/" + t.label);
        QWidget* within = view->findChild<QWidget*>(QString::fromLatin1(t.within));
        ASSERT_TRUE(within);
        // Searched within its button, because both permission banners call their label bannerText
        // and the footer rows share the name footerTitle.
        QLabel* label = within->findChild<QLabel*>(QString::fromLatin1(t.label));
        ASSERT_TRUE(label);
        // Some colours are translucent, such as ink at 0.45, so each is first laid over the
        // background found around its label; an opaque one comes out unchanged. The allowance of
        // 28 leaves room for the blending at glyph edges.
        const QColor expected = PaintedText::over(t.colour, PaintedText::backgroundOf(shot, *view, *label));
        const QColor painted = PaintedText::inkOf(shot, *view, *label);
        EXPECT_LE(PaintedText::distance(painted, expected), 28)
            << "painted " << painted.name().toStdString() << ", expected " << expected.name().toStdString();
    }
}

TEST_F(MenuBarViewTest, RendersThePanelFromTheTheme)
{
    state->setPipelineHistory({run(QStringLiteral("Готовый текст"), QDateTime::currentDateTimeUtc())});
    state->permissionRequests().setHasAccessibility(false);
    settle();
    // grab() paints the widget without showing it, so the size has to be settled by hand first.
    view->adjustSize();
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/menubar-panel.png"));

    // The widget must exist, since the pointer is used without a check. The result is in the
    // panel's coordinates, which match the picture's where one pixel of the picture is one of the
    // panel.
    const auto area = [&](const char* name) {
        const QWidget* w = view->findChild<QWidget*>(QString::fromLatin1(name));
        return QRect(w->mapTo(view.get(), QPoint()), w->size());
    };
    // The background is the surface colour, the idle button carries the brand gradient, the
    // accessibility banner a tint of the recording colour, the pill the success colour.
    EXPECT_EQ(image.pixelColor(2, image.height() - 2).name(), T::surface().name());
    EXPECT_TRUE(containsColour(image, area("recordButton"), T::terracotta(), 12));
    // Both ends of the gradient have to appear in the button; a flat fill in either colour would
    // pass just one of the two checks.
    EXPECT_TRUE(containsColour(image, area("recordButton"), T::terracottaDeep(), 12));
    // Works out the recording colour laid over the surface at one tenth: a channel of 1.0 in the
    // surface and 0.5 in the recording colour gives 0.95. The pixel compared with it lies 2 pixels
    // in from the banner's corner, away from its text.
    const QColor bannerTint = [&] {
        const QColor s = T::surface(), r = T::recording();
        return QColor::fromRgbF(s.redF() * 0.9 + r.redF() * 0.1, s.greenF() * 0.9 + r.greenF() * 0.1,
                                s.blueF() * 0.9 + r.blueF() * 0.1);
    }();
    EXPECT_EQ(image.pixelColor(area("accessibilityBanner").topLeft() + QPoint(2, 2)).name(), bannerTint.name());
    EXPECT_TRUE(containsColour(image, area("statusPill"), T::success(), 20));
}

// The panel in every state the user can meet, with short, long and no texts: nothing is
// cut, a long preview ends in "…" on its second line and a long error on its third.
TEST_F(MenuBarViewTest, EveryPanelStateFitsItsWidth)
{
    const ScopedAppLook look;
    const QString longText = QString::fromUtf8(
        "Итак, по итогам созвона: переносим релиз на четверг, потому что интеграционные тесты на стенде всё ещё "
        "падают, а Марина просила ещё два дня на вычитку документации и перевод экранов настройки на английский.");
    struct Case {
        const char* name;
        QList<PipelineHistoryItem> history;
        std::optional<QString> error;
        bool accessibility;
        ShortcutBinding hold = ShortcutBinding::defaultHold();
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The longest name a recorded shortcut can have: three right-hand modifiers and a key.
    const ShortcutBinding longHold(
        VirtualKeyCode{121}, QStringLiteral("Pg Down"),
        ShortcutModifiers{ShortcutModifiers::control(), ShortcutModifiers::option(), ShortcutModifiers::shift()},
        ShortcutBindingKind::key, std::nullopt,
        VirtualKeyCodeSet{VirtualKeyCode{62}, VirtualKeyCode{61}, VirtualKeyCode{60}});
    // Right Ctrl and Right Super held alone, usual choices on a PC keyboard.
    const ShortcutBinding rightControl(VirtualKeyCode{62}, QStringLiteral("Right Ctrl"), ShortcutModifiers{},
                                       ShortcutBindingKind::modifierKey, std::nullopt,
                                       VirtualKeyCodeSet{VirtualKeyCode{62}});
    const ShortcutBinding rightSuper(VirtualKeyCode{54}, QStringLiteral("Right Super"), ShortcutModifiers{},
                                     ShortcutBindingKind::modifierKey, std::nullopt,
                                     VirtualKeyCodeSet{VirtualKeyCode{54}});
    const QList<Case> cases{
        {"empty", {}, std::nullopt, true},
        {"right-ctrl", {}, std::nullopt, true, rightControl},
        {"right-super", {}, std::nullopt, true, rightSuper},
        {"short", {run(QStringLiteral("Готовый текст"), now)}, QStringLiteral("Нет сети"), false},
        {"long",
         {run(longText, now), run(longText, now.addSecs(-60)), run(longText, now.addSecs(-120))},
         longText + QLatin1Char(' ') + longText,
         false,
         longHold},
    };
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    QDir().mkpath(folder);
    // One panel goes through all the cases, and each turn sets all four inputs, so nothing is left
    // over from the case before and the change from one state to the next is exercised as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setPipelineHistory(c.history);
        state->setErrorMessage(c.error);
        state->permissionRequests().setHasAccessibility(c.accessibility);
        state->shortcutPreferences().setHoldShortcut(c.hold);
        settle();
        view->setPalette(T::lightPalette());
        view->show();
        for (int pass = 0; pass < 3; ++pass) {
            view->adjustSize();
            QCoreApplication::processEvents();
        }
        view->grab().save(folder + QStringLiteral("/menubar-panel-%1.png").arg(QString::fromLatin1(c.name)));
        LayoutCheck::expectClean(*view, QString::fromLatin1(c.name));
        // The chip names the hold shortcut; a long name gives way to the button's title.
        auto* chip = static_cast<MenuBarPanelWidgets::HintChip*>(
            button("recordButton")->findChild<QWidget*>(QStringLiteral("hintChip")));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->text(), QStringLiteral("удержи ") + c.hold.displayName());
        // Whole where the title leaves room for it: a usual key's name is never cut.
        const QString shown =
            QFontMetrics(T::Typography::mono(10.5, QFont::Normal)).horizontalAdvance(chip->text()) + 14 <= chip->width()
                ? chip->text()
                : QString();
        // Names of up to 11 characters, the length of "Right Super", have to fit whole. The long
        // shortcut is left out and may be cut, so that the title keeps its room.
        if (c.hold.displayName().size() <= QStringLiteral("Right Super").size()) {
            EXPECT_EQ(shown, chip->text()) << "the chip is cut at " << chip->width() << " px";
        }
        EXPECT_GE(chip->width(), chip->minimumSizeHint().width());
        QWidget* title = button("recordButton")->findChild<QWidget*>(QStringLiteral("recordTitle"));
        ASSERT_TRUE(title);
        EXPECT_LE(chip->geometry().right(), button("recordButton")->width());
        // geometry() is relative to the parent, so this holds for a title and chip that sit side
        // by side under one parent. The title has to end before the chip begins.
        EXPECT_LT(title->geometry().right(), chip->geometry().left());
        // Just the long case has three runs. Its previews must end in the mark and be shorter than
        // the source, which shows that the text was really cut.
        if (c.history.size() == 3) {
            for (const QString& preview : labelTexts(view.get(), "preview")) {
                EXPECT_TRUE(preview.endsWith(QStringLiteral("…"))) << preview.toStdString();
                EXPECT_LT(preview.size(), longText.size());
            }
            const QStringList errors = labelTexts(view.get(), "errorText");
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_TRUE(errors.first().endsWith(QStringLiteral("…"))) << errors.first().toStdString();
        }
    }
}

} // namespace

// The tray's line limits hold for any text: "\n" breaks a line, a word wider than the
// line (an address) wraps anywhere, and where text is left over the last line shown ends in
// "…"; no line is wider than the room.
TEST(TrayLineLimits, LineBreaksAndLongWordsKeepTheLimit)
{
    QFont font = ZerbKorvelTheme::Typography::body(12.5);
    const int width = 200;
    // Without a space in its 220 characters the address can't be broken between words, so it has
    // to wrap inside.
    const QString url = QStringLiteral("https://example.com/") + QString(200, u'x');
    const QString words = QString::fromUtf8("слово ").repeated(40).trimmed();
    const struct {
        const char* what;
        QString text;
        // `lines` is the limit passed in, `shown` the count expected back, and `cut` tells whether
        // text was left over. Three broken lines with a limit of 2 give 2 lines, the second ending
        // in "…"; a short word gives 1 line, as the limit adds no empty ones.
        int lines;
        int shown;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("Готово"), 2, 1, false},
        {"two lines by a break", QStringLiteral("раз\nдва"), 2, 2, false},
        {"three lines by breaks", QStringLiteral("раз\nдва\nтри"), 2, 2, true},
        {"empty lines count", QStringLiteral("\n\n\nраз"), 2, 2, true},
        {"a long address", url, 2, 2, true},
        {"a long address after a break", QStringLiteral("ошибка:\n") + url, 3, 3, true},
        {"many words", words, 3, 3, true},
    };
    const QFontMetrics metrics(font);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList lines = MenuBarPanelWidgets::limitedLines(c.text, font, c.lines, width);
        EXPECT_EQ(lines.size(), c.shown) << lines.join(QStringLiteral(" | ")).toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(QStringLiteral("…")), c.cut)
            << lines.join(QStringLiteral(" | ")).toStdString();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_FALSE(lines[i].endsWith(QStringLiteral("…"))) << "only the last line ends in …";
    }
    // A label cut this way is as tall as its lines.
    QLabel label(QStringLiteral("раз\nдва\nтри\nчетыре"));
    label.setFont(font);
    MenuBarPanelWidgets::limitLines(&label, 2, width + 6);
    EXPECT_EQ(label.text(), QString::fromUtf8("раз\nдва…"));
    // Two lines high, give or take: with a line spacing of 20 the height has to be at least 38 and
    // below 60.
    EXPECT_LT(label.height(), 3 * metrics.lineSpacing());
    EXPECT_GE(label.height(), 2 * metrics.lineSpacing() - 2);
}

// The ring shows a check or a download in progress; one kept hidden must not wake the app.
TEST(BusyRingTest, TurnsOnlyWhileOnScreen)
{
    QWidget host;
    auto* ring = new MenuBarPanelWidgets::BusyRing(Qt::white, &host);
    // No turn of the event loop lies between these calls and checks, so the ring has to start and
    // stop within show() and hide() themselves.
    EXPECT_FALSE(ring->isSpinning()) << "turning before it was ever shown";
    host.show();
    EXPECT_TRUE(ring->isSpinning());
    host.hide();
    EXPECT_FALSE(ring->isSpinning());
    host.show();
    // Here the host stays on the screen and just the ring is hidden, which has to stop it too.
    ring->hide();
    EXPECT_FALSE(ring->isSpinning());
}
