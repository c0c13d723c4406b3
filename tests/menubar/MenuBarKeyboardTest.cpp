// The tray panel by keyboard alone: Tab reaches every row, each shows the focus, Return
// runs a row, the focus stays on its row while the panel is built anew, and Escape
// closes the panel.
#include "history/HistoryFixtures.h"
#include "menubar/MenuBarView.h"
#include "platform/NotificationCenter.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/KeyboardWalk.h"
#include "ui/KeyboardFocus.h"
#include "updates/UpdateManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A run with complete fields from the shared fixtures, in which the two transcripts are then
// replaced. The cleaned text is what sets the rows apart, as the raw one is the same for both.
PipelineHistoryItem run(const QString& cleaned, const QDateTime& at)
{
    PipelineHistoryItem::Fields f = HistoryFixtures::fullFields(QStringLiteral("v"), at);
    f.postProcessedTranscript = cleaned;
    f.rawTranscript = QStringLiteral("raw");
    return PipelineHistoryItem(f);
}

// The order of the fields counts: the constructor makes the state from the fixture, so the fixture
// has to come first. Destruction runs the other way, so the view goes before the state and the
// look goes last.
class MenuBarKeyboardTest : public ::testing::Test {
protected:
    MenuBarKeyboardTest() : state(fixture.makeState())
    {
        // A banner row too: one permission is missing.
        state->permissionRequests().setHasAccessibility(false);
        // Granted, so the missing accessibility permission is the one reason for a banner and its
        // row can be expected by name.
        state->permissionRequests().setHasScreenRecordingPermission(true);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        state->setPipelineHistory({run(QStringLiteral("вторая запись"), now.addSecs(-60)),
                                   run(QStringLiteral("первая запись"), now.addSecs(-3600))});
        view = std::make_unique<MenuBarView>(*state, UpdateManager::shared(), fixture.clipboard);
        QCoreApplication::processEvents();
    }
    // Writes a picture of the panel for a person to look at. No test compares it.
    void render(const QString& name)
    {
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/keyboard"));
        view->grab().save(QStringLiteral(ZK_RENDER_DIR "/keyboard/") + name + QStringLiteral(".png"));
    }

    const ScopedAppLook look;
    AppStateFixture fixture;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MenuBarView> view;
};

} // namespace

TEST_F(MenuBarKeyboardTest, TabReachesEveryRowAndReturnRunsOne)
{
    const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(*view);
    KeyboardWalk::expectReached(stops,
                                {"accessibilityBanner", "recordButton", "recentRow", "allHistoryLink", "openMainWindow",
                                 "openSettings", "rerunSetup", "checkForUpdates", "quit"},
                                QStringLiteral("tray panel"));
    KeyboardWalk::expectEveryControlReached(*view, stops, QStringLiteral("tray panel"));
    KeyboardWalk::expectRingsDrawn(stops, QStringLiteral("tray panel"));
    KeyboardWalk::expectNoInvisibleStops(stops, QStringLiteral("tray panel"));

    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("recordButton")));
    render(QStringLiteral("tray_record_focused"));
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("openMainWindow")));
    render(QStringLiteral("tray_footer_focused"));
    // Both spies are made after the walk with Tab, so they count what Return alone sets off: one
    // notification to open the window and one signal that a command ran.
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    QSignalSpy closing(view.get(), &MenuBarView::commandTriggered);
    KeyboardWalk::press(*view, Qt::Key_Return);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("ZerbKorvelShowMainWindow"));
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(MenuBarKeyboardTest, TheFocusKeepsItsRowWhenThePanelIsBuiltAnew)
{
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("recentRow")));
    // The second recent row: one Tab on from the first.
    KeyboardWalk::press(*view, Qt::Key_Tab);
    QWidget* before = QApplication::focusWidget();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->objectName(), QStringLiteral("recentRow"));
    // Read before the refresh, while the old row surely exists. The id tells the two recent rows
    // apart, since they share an object name and a focus that fell back to the first row would
    // otherwise pass.
    const QVariant item = before->property("itemId");
    view->refresh();
    QCoreApplication::processEvents();
    QWidget* after = QApplication::focusWidget();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before) << "the panel was not built anew";
    EXPECT_EQ(after->objectName(), QStringLiteral("recentRow"));
    EXPECT_EQ(after->property("itemId"), item);
    EXPECT_TRUE(KeyboardFocus::showsRing(*after)) << "the ring went with the old row";
}

TEST_F(MenuBarKeyboardTest, EscapeClosesThePanelShownAsAPopup)
{
    // Set before show, because changing the flags of a shown widget hides it again.
    view->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    view->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->isVisible());
    // Moves the focus onto a control inside the panel. Escape is then sent to that control, as it
    // would be in real use, and the panel has to close although the key was pressed in a child.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && view->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isVisible());
}
