// The main window and its settings sheet by keyboard alone: Tab reaches every control of
// every tab and of every section, each shows the focus, Space and Return press them,
// the tab keys select every tab, Escape closes the sheet and Ctrl+Q quits over it.
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "mainwindow/MainWindowView.h"
#include "settingssheet/BrandSettingsSheet.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/KeyboardWalk.h"
#include "ui/KeyboardFocus.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

using MainWindowTests::RecordingEnvironment;

namespace {

class MainWindowKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = fixture.makeState();
        state->setPipelineHistory({MainWindowTests::run(QDateTime::currentDateTime(), "первая запись")});
        env.clock = &fixture.scheduler;
        view = std::make_unique<MainWindowView>(*state, env);
        view->resize(1180, 760);
    }
    void TearDown() override
    {
        view.reset();
        state.reset();
    }
    template <typename T = QWidget> T* child(const QString& name) const { return view->findChild<T*>(name); }
    void render(QWidget& widget, const QString& name)
    {
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/keyboard"));
        widget.grab().save(QStringLiteral(ZK_RENDER_DIR "/keyboard/") + name + QStringLiteral(".png"));
    }

    const ScopedAppLook look;
    AppStateFixture fixture;
    std::unique_ptr<AppState> state;
    RecordingEnvironment env;
    std::unique_ptr<MainWindowView> view;
};

const QStringList sidebarNames = {"tab_home",   "tab_scratchpad", "tab_insights", "tab_dictionary",
                                  "tab_style",  "tab_history",    "tab_help",     "openSettingsSheet",
                                  "footerHelp", "changePlanLink"};

} // namespace

TEST_F(MainWindowKeyboardTest, TabReachesEveryControlOfEveryTab)
{
    for (MainTab tab : MainTabs::allCases()) {
        const QString where = QStringLiteral("tab ") + MainTabs::rawValue(tab);
        SCOPED_TRACE(where.toStdString());
        view->switchTab(tab);
        const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(*view);
        KeyboardWalk::expectReached(stops, sidebarNames, where);
        KeyboardWalk::expectEveryControlReached(*view, stops, where);
        KeyboardWalk::expectRingsDrawn(stops, where);
        KeyboardWalk::expectNoInvisibleStops(stops, where);
    }
}

TEST_F(MainWindowKeyboardTest, SpaceReturnAndTheTabKeysSelectEveryTab)
{
    // A sidebar row pressed by Space, another by Return, with the focus ring on it.
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("tab_history")));
    KeyboardWalk::press(*view, Qt::Key_Space);
    EXPECT_EQ(view->selectedTab(), MainTab::history);
    render(*view, QStringLiteral("main_history_row_focused"));
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("tab_scratchpad")));
    KeyboardWalk::press(*view, Qt::Key_Return);
    EXPECT_EQ(view->selectedTab(), MainTab::scratchpad);
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("footerHelp")));
    KeyboardWalk::press(*view, Qt::Key_Enter);
    EXPECT_EQ(view->selectedTab(), MainTab::help);

    // Ctrl+1 to Ctrl+5 choose the five tabs that have a number, Ctrl+E Блокнот; Помощь has
    // no key.
    const std::pair<Qt::Key, MainTab> keys[] = {{Qt::Key_1, MainTab::home},       {Qt::Key_2, MainTab::insights},
                                                {Qt::Key_3, MainTab::dictionary}, {Qt::Key_4, MainTab::style},
                                                {Qt::Key_E, MainTab::scratchpad}, {Qt::Key_5, MainTab::history}};
    for (const auto& [key, tab] : keys) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
        EXPECT_EQ(view->selectedTab(), tab) << MainTabs::rawValue(tab).toStdString();
        EXPECT_EQ(state->mainWindowTab(), MainTabs::rawValue(tab));
    }
}

TEST_F(MainWindowKeyboardTest, TheSheetIsWalkedSectionBySectionAndEscapeClosesIt)
{
    const struct {
        SettingsSection section;
        QStringList names;
    } sections[] = {
        {SettingsSection::general, {"microphonePicker", "shortcutEditButton"}},
        {SettingsSection::system, {"launchAtLoginToggle", "menuBarIconToggle", "overlayStylePicker"}},
        {SettingsSection::zerbCoding, {"variableRecognitionToggle", "fileTaggingToggle", "styleLearningToggle"}},
        // "Выйти" is disabled while nobody is signed in, as here.
        {SettingsSection::account, {"managePlanButton", "passwordLink", "accountNameLink"}},
        {SettingsSection::team, {}},
        {SettingsSection::plans, {"changePlanButton"}},
        {SettingsSection::privacy, {"privacyModeToggle", "contextAwarenessToggle"}},
    };
    // Opened from its sidebar row by Return, as by a click.
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("openSettingsSheet")));
    KeyboardWalk::press(*view, Qt::Key_Return);
    ASSERT_TRUE(view->isSettingsSheetShown());
    QWidget* host = child(QStringLiteral("settingsSheetHost"));
    auto* sheet = view->findChild<BrandSettingsSheet*>();
    ASSERT_TRUE(host && sheet);
    QStringList rows{"closeSettingsSheet"};
    for (SettingsSection section : SettingsSections::allCases())
        rows << QStringLiteral("sidebarRow_") + SettingsSections::rawValue(section);
    for (const auto& [section, names] : sections) {
        const QString raw = SettingsSections::rawValue(section);
        SCOPED_TRACE(raw.toStdString());
        // The section is chosen by keyboard: Space on its row.
        ASSERT_TRUE(KeyboardWalk::tabTo(*host, QStringLiteral("sidebarRow_") + raw));
        KeyboardWalk::press(*host, Qt::Key_Space);
        EXPECT_EQ(sheet->selected(), section);
        render(*view, QStringLiteral("sheet_") + raw + QStringLiteral("_row_focused"));
        const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(*host);
        KeyboardWalk::expectReached(stops, rows + names, QStringLiteral("sheet section ") + raw);
        KeyboardWalk::expectEveryControlReached(*sheet, stops, QStringLiteral("sheet section ") + raw);
        KeyboardWalk::expectRingsDrawn(stops, QStringLiteral("sheet section ") + raw);
        KeyboardWalk::expectNoInvisibleStops(stops, QStringLiteral("sheet section ") + raw);
    }
    // Return on another row switches too; Escape from a control deep in a section closes.
    ASSERT_TRUE(KeyboardWalk::tabTo(*host, QStringLiteral("sidebarRow_account")));
    KeyboardWalk::press(*host, Qt::Key_Return);
    EXPECT_EQ(sheet->selected(), SettingsSection::account);
    ASSERT_TRUE(KeyboardWalk::tabTo(*host, QStringLiteral("managePlanButton")));
    KeyboardWalk::press(*host, Qt::Key_Escape);
    EXPECT_FALSE(state->showSettingsSheet());
    EXPECT_FALSE(view->isSettingsSheetShown());
    // The focus goes back to the row that opened the sheet, with its ring.
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "nothing has the focus after Escape";
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("openSettingsSheet"));
    EXPECT_TRUE(KeyboardFocus::showsRing(*QApplication::focusWidget()));

    // Opened by Ctrl+, from another control, the sheet gives the focus back to it.
    ASSERT_TRUE(KeyboardWalk::tabTo(*view, QStringLiteral("tab_history")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(view->isSettingsSheetShown());
    KeyboardWalk::press(*view, Qt::Key_Escape);
    EXPECT_FALSE(view->isSettingsSheetShown());
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "nothing has the focus after Escape";
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("tab_history"));

    // The close button, reached by Tab, closes it by Space.
    state->setShowSettingsSheet(true);
    host = child(QStringLiteral("settingsSheetHost"));
    ASSERT_TRUE(host);
    ASSERT_TRUE(KeyboardWalk::tabTo(*host, QStringLiteral("closeSettingsSheet")));
    render(*view, QStringLiteral("sheet_close_focused"));
    KeyboardWalk::press(*host, Qt::Key_Space);
    EXPECT_FALSE(state->showSettingsSheet());
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "nothing has the focus after the close button";
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
}

// Quitting ends the event loop; a watchdog ends it with another code when nothing quits.
TEST_F(MainWindowKeyboardTest, CtrlQQuitsWhileTheSheetIsOpen)
{
    state->setShowSettingsSheet(true);
    QWidget* host = child(QStringLiteral("settingsSheetHost"));
    ASSERT_TRUE(host);
    ASSERT_TRUE(KeyboardWalk::tabTo(*host, QStringLiteral("sidebarRow_system")));
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(5000);
    QTimer::singleShot(0, view.get(),
                       [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Ctrl+Q did not quit over the sheet";
    watchdog.stop();
    EXPECT_TRUE(view->isSettingsSheetShown());
}
