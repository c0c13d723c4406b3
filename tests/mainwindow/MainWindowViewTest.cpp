/*
 * Drives a whole MainWindowView with clicks, keys and state changes and checks that window,
 * AppState and environment agree. The fixture builds the state before the view and takes them down
 * in reverse; tests act on a named child widget, call settle() where redraws or deletions are
 * queued, and then read the result. Tabs and the settings sheet are tested in both directions,
 * from the window to the state and back. Other tests cover the shared FrameClock that the pulse
 * dot and the glyph hold while visible, and the plan card fed by a cloud session on a fake server.
 */
#include "mainwindow/MainWindowView.h"
#include "MainWindowTestSupport.h"
#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/FrameClock.h"
#include "ui/ZerbKorvelTheme.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "mainwindow/EmptyStateGlyph.h"
#include "mainwindow/HistoryTabView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/PlanUsageCard.h"
#include "mainwindow/PulseDot.h"
#include "mainwindow/RunsLabel.h"
#include "platform/NotificationCenter.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeSecretStore.h"
#include "support/LayoutCheck.h"
#include "support/PaintedText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QExposeEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using MainWindowTests::RecordingEnvironment;

namespace {

// Runs the queued redraws and the deletions of the views they replaced.
void settle()
{
    // Twice: a redraw's new widgets are shown by events it posts itself.
    for (int i = 0; i < 2; ++i) {
        // The order matters: the redraws run first and mark the old views for deletion, which
        // processEvents() may leave queued, so their deletion is then delivered explicitly.
        // Without it child() could find a replaced widget.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = fixture.makeState();
        // Set before the view is built, because scheduler() dereferences it.
        env.clock = &fixture.scheduler;
        view = std::make_unique<MainWindowView>(*state, env);
        view->resize(1180, 760);
    }
    void TearDown() override
    {
        // The view goes before the state it was built on.
        view.reset();
        state.reset();
    }

    // Searches the whole tree under the view and gives null when the name is missing. The name has
    // to be unique among live widgets, or the result may belong to a page that is waiting for
    // deletion.
    template <typename T = QWidget> T* child(const QString& name) const { return view->findChild<T*>(name); }
    // The rows are named after the raw tab name, so "history" clicks tab_history. The row has to
    // exist, since the result of the search is used unchecked.
    void clickRow(const QString& raw) { child<QAbstractButton>(QStringLiteral("tab_") + raw)->click(); }
    QString title() const { return child<RunsLabel>(QStringLiteral("windowTitle"))->text(); }
    // Shows the view and finds the home tab's two animations.
    void showAnimations(PulseDot*& dot, EmptyStateGlyph*& glyph)
    {
        view->show();
        settle();
        dot = child<PulseDot>(QStringLiteral("pulseDot"));
        glyph = child<EmptyStateGlyph>(QStringLiteral("emptyStateGlyph"));
        // A failed assertion leaves only this helper, so its callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(dot, nullptr);
        ASSERT_NE(glyph, nullptr);
    }

    // Members are destroyed in reverse order, so the fixture that owns the scheduler outlives the
    // environment and the view that use it.
    AppStateFixture fixture;
    std::unique_ptr<AppState> state;
    RecordingEnvironment env;
    std::unique_ptr<MainWindowView> view;
};

} // namespace

TEST_F(MainWindowViewTest, TheSidebarSelectsTabsAndMirrorsThemInTheState)
{
    EXPECT_EQ(view->selectedTab(), MainTab::home);
    EXPECT_EQ(title(), AppName::displayName() + QString::fromUtf8("  ·  Главная"));
    // Home comes last because the window starts there: put first, its click would change nothing
    // and prove nothing.
    const struct {
        const char* raw;
        const char* title;
    } rows[] = {{"scratchpad", "Блокнот"}, {"insights", "Статистика"}, {"dictionary", "Словарь"}, {"style", "Стиль"},
                {"history", "История"},    {"help", "Помощь"},         {"home", "Главная"}};
    for (const auto& r : rows) {
        const QString raw = QString::fromLatin1(r.raw);
        clickRow(raw);
        EXPECT_EQ(MainTabs::rawValue(view->selectedTab()), raw);
        EXPECT_EQ(state->mainWindowTab(), raw);
        ASSERT_NE(view->currentTabView(), nullptr);
        EXPECT_EQ(view->currentTabView()->objectName(), QStringLiteral("tabView_") + raw);
        EXPECT_TRUE(title().endsWith(QString::fromUtf8(r.title))) << title().toStdString();
    }
    child<QPushButton>(QStringLiteral("footerHelp"))->click();
    EXPECT_EQ(view->selectedTab(), MainTab::help);
    EXPECT_EQ(state->mainWindowTab(), QStringLiteral("help"));
}

TEST_F(MainWindowViewTest, TheWindowFollowsTabNamesWrittenElsewhereAndIgnoresOthers)
{
    // Names must match exactly: the capital, the spaces around, the empty text and an unknown name
    // are each refused, and neither tab nor animation reacts.
    for (const char* bad : {"History", " history", "history ", "", "settings"}) {
        state->setMainWindowTab(QString::fromLatin1(bad));
        EXPECT_EQ(view->selectedTab(), MainTab::home) << bad;
        EXPECT_FALSE(view->isSwitchAnimationRunning()) << bad;
    }
    state->setMainWindowTab(QStringLiteral("home"));
    EXPECT_FALSE(view->isSwitchAnimationRunning()) << "the tab already shown starts nothing";
    // The old page is deleted only on a later turn, so the new page cannot get the same address
    // and comparing the two pointers below is meaningful.
    QWidget* before = view->currentTabView();
    state->setMainWindowTab(QStringLiteral("history"));
    EXPECT_EQ(view->selectedTab(), MainTab::history);
    EXPECT_TRUE(view->isSwitchAnimationRunning());
    EXPECT_NE(view->currentTabView(), before);

    // A new window starts at the tab the state names, without animating.
    MainWindowView second(*state, env);
    EXPECT_EQ(second.selectedTab(), MainTab::history);
    EXPECT_FALSE(second.isSwitchAnimationRunning());
}

TEST_F(MainWindowViewTest, CommandKeysSelectTheirTabsAndOpenTheSheet)
{
    view->show();
    view->activateWindow();
    // Shortcuts are delivered to the active window only, so the test cannot go on before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Ctrl+1 is last, so that home, where the window starts, is reached by a real switch.
    const std::pair<Qt::Key, MainTab> keys[] = {{Qt::Key_2, MainTab::insights},
                                                {Qt::Key_3, MainTab::dictionary},
                                                {Qt::Key_4, MainTab::style},
                                                {Qt::Key_5, MainTab::history},
                                                {Qt::Key_1, MainTab::home}};
    for (const auto& [key, tab] : keys) {
        QTest::keyClick(view.get(), key, Qt::ControlModifier);
        EXPECT_EQ(view->selectedTab(), tab);
        EXPECT_EQ(state->mainWindowTab(), MainTabs::rawValue(tab));
    }
    // The key Блокнот's header names opens it, also from inside another tab's field, and
    // Ctrl+1 leaves it from inside its own editor.
    view->switchTab(MainTab::scratchpad);
    auto* keyLabel = view->findChild<QLabel*>(QStringLiteral("sheetKeyLabel"));
    ASSERT_NE(keyLabel, nullptr);
    // Takes what follows the first separator, so a label of the form "text · Ctrl+K" gives
    // "Ctrl+K". The test thus presses the key the user is told and not one written down here a
    // second time.
    const QString named = keyLabel->text().section(QStringLiteral(" · "), 1);
    const QKeySequence sheetKey = QKeySequence::fromString(named, QKeySequence::PortableText);
    ASSERT_EQ(sheetKey.count(), 1) << named.toStdString();
    view->findChild<QPlainTextEdit*>()->setFocus();
    // Sent to the focused editor and not to the window, since an editor sees keys first and could
    // swallow them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(view->selectedTab(), MainTab::home);
    view->switchTab(MainTab::history);
    if (auto* search = view->findChild<QLineEdit*>())
        search->setFocus();
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), sheetKey);
    EXPECT_EQ(view->selectedTab(), MainTab::scratchpad) << named.toStdString();
    EXPECT_EQ(state->mainWindowTab(), MainTabs::rawValue(MainTab::scratchpad));
    view->switchTab(MainTab::home);

    QTest::keyClick(view.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(state->showSettingsSheet());
    EXPECT_TRUE(view->isSettingsSheetShown());
    EXPECT_EQ(view->selectedTab(), MainTab::home) << "opening the sheet changes no tab";
}

TEST_F(MainWindowViewTest, TheTitleIsCentredWithNoRoomKeptForWindowButtons)
{
    // The window manager draws the window's buttons in its own title bar: the app's bar
    // keeps no gap for them, so the title sits halfway between the left edge and the icons.
    for (const QSize size : {QSize(1180, 760), QSize(980, 640)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        view->show();
        settle();
        const QWidget* bar = child(QStringLiteral("titleBar"));
        const QWidget* title = child(QStringLiteral("windowTitle"));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(title, nullptr);
        int iconsLeft = bar->width();
        for (const QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != title && w->isVisible() && w->x() > title->x())
                iconsLeft = std::min(iconsLeft, w->x());
        const int before = title->x();
        // right() is the last column inside the title, so this is one more than the bare gap: with
        // a title from 500 to 599 and icons at 1100, before is 500 and after is 1100 - 599 = 501,
        // well inside the 16 px allowed.
        const int after = iconsLeft - title->geometry().right();
        EXPECT_LE(std::abs(before - after), 16) << "left " << before << ", right " << after;
    }
}

TEST_F(MainWindowViewTest, CtrlOBringsTheWindowForwardAsTheTrayRowDoes)
{
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("ZerbKorvelShowMainWindow"));
}

// Quitting ends the application's event loop, which only a running loop can show: each
// way runs the loop, and a watchdog ends it with another code if nothing quits.
TEST_F(MainWindowViewTest, CtrlQAndTheTitleBarMenuQuitTheApplication)
{
    const QString quitText = QStringLiteral("Выйти из ") + AppName::displayName() + QStringLiteral("\tCtrl+Q");
    const struct {
        const char* name;
        std::function<void(MainWindowView&)> act;
    } ways[] = {
        {"Ctrl+Q", [](MainWindowView& v) { QTest::keyClick(&v, Qt::Key_Q, Qt::ControlModifier); }},
        {"the title bar's menu",
         [&quitText](MainWindowView& v) {
             QWidget* bar = v.findChild<QWidget*>(QStringLiteral("titleBar"));
             ASSERT_NE(bar, nullptr);
             // A right click on the bar, as the window system reports it.
             QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 20), bar->mapToGlobal(QPoint(300, 20)));
             // sendEvent() returns after the bar has handled the click, so the menu can be looked
             // up at once.
             QCoreApplication::sendEvent(bar, &click);
             auto* menu = v.findChild<QMenu*>(QStringLiteral("titleBarMenu"));
             // A failed assertion in here leaves only the lambda; the loop keeps running until the
             // watchdog ends it with 7, which the check on exec() then reports.
             ASSERT_NE(menu, nullptr) << "no menu on the title bar";
             ASSERT_EQ(menu->actions().size(), 1);
             QAction* quit = menu->actions().first();
             EXPECT_EQ(quit->text(), quitText);
             // To be looked at beside the window's renders.
             QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
             menu->grab().save(QStringLiteral(ZK_RENDER_DIR "/title-bar-menu.png"));
             quit->trigger();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // 7 serves as a code other than the 0 of a normal quit, so the result of exec() tells the
        // two apart.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        watchdog.start(5000);
        // Queued, so that it runs inside exec(): a quit before the loop starts would be lost. The
        // captured references stay valid because exec() returns before this round ends.
        QTimer::singleShot(0, view.get(), [&] { way.act(*view); });
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the application did not quit";
        watchdog.stop();
    }
}

TEST_F(MainWindowViewTest, TheSettingsSheetOpensFromTheSidebarAndCloses)
{
    view->show();
    EXPECT_FALSE(view->isSettingsSheetShown());
    child<QPushButton>(QStringLiteral("openSettingsSheet"))->click();
    EXPECT_TRUE(state->showSettingsSheet());
    ASSERT_TRUE(view->isSettingsSheetShown());
    QWidget* sheet = child(QStringLiteral("settingsSheet"));
    ASSERT_NE(sheet, nullptr) << "the sheet's sections are not shown";
    EXPECT_TRUE(sheet->isVisible());
    auto* close = sheet->findChild<QAbstractButton*>(QStringLiteral("closeSettingsSheet"));
    ASSERT_NE(close, nullptr);
    close->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->showSettingsSheet());
    EXPECT_FALSE(view->isSettingsSheetShown());

    // Second round the other way: the state opens the sheet, and Escape, sent to the host around
    // it, closes it and clears the flag in the state.
    state->setShowSettingsSheet(true);
    ASSERT_TRUE(view->isSettingsSheetShown());
    QWidget* host = child(QStringLiteral("settingsSheetHost"));
    ASSERT_NE(host, nullptr);
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_FALSE(state->showSettingsSheet());
    EXPECT_FALSE(view->isSettingsSheetShown());
}

// The sheet is modal for the keyboard and lies within the window at its minimum size:
// command keys and Tab stay with it; typing never lands in the tab behind the dim.
TEST_F(MainWindowViewTest, TheSettingsSheetKeepsTheKeyboardAndFitsTheSmallestWindow)
{
    view->resize(980, 640);
    clickRow(QStringLiteral("dictionary"));
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    state->setShowSettingsSheet(true);
    settle();
    QWidget* host = child(QStringLiteral("settingsSheetHost"));
    QWidget* sheet = child(QStringLiteral("settingsSheet"));
    ASSERT_TRUE(host && sheet);
    EXPECT_TRUE(view->rect().contains(QRect(sheet->mapTo(view.get(), QPoint(0, 0)), sheet->size())))
        << "the sheet at " << sheet->x() << "," << sheet->y() << " " << sheet->width() << "x" << sheet->height();

    // Each seventh press goes backwards (6, 13 and so on up to 55), so 60 presses make 52 steps
    // forward and 8 back and try the focus chain in both directions.
    for (int press = 0; press < 60; ++press) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, press % 7 == 6 ? Qt::Key_Backtab : Qt::Key_Tab,
                        press % 7 == 6 ? Qt::ShiftModifier : Qt::NoModifier);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The host itself may hold the focus; anything outside it means that Tab has escaped to
        // the window behind.
        EXPECT_TRUE(focused == host || host->isAncestorOf(focused))
            << "Tab reached " << focused->metaObject()->className() << "#" << focused->objectName().toStdString();
    }
    // Two keys, because each names a tab other than the dictionary: had either worked, insights or
    // home would be selected.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(view->selectedTab(), MainTab::dictionary) << "a command key switched the tab behind the sheet";

    // Closed, the window's keys work again.
    QTest::keyClick(host, Qt::Key_Escape);
    settle();
    QTest::keyClick(view.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(view->selectedTab(), MainTab::insights);
}

TEST_F(MainWindowViewTest, LeavingATabDropsItsDraft)
{
    state->setPipelineHistory({MainWindowTests::run(QDateTime::currentDateTime(), "текст")});
    settle();
    clickRow(QStringLiteral("history"));
    auto* query = child<QLineEdit>(QStringLiteral("historyQuery"));
    ASSERT_NE(query, nullptr);
    query->setText(QStringLiteral("поиск"));
    clickRow(QStringLiteral("home"));
    clickRow(QStringLiteral("history"));
    settle(); // the old tab goes on the next turn
    // Without the settle() above, the replaced page could still be in the tree and two fields
    // would be found; a single empty field shows that the page was built anew.
    const QList<QLineEdit*> fields = view->findChildren<QLineEdit*>(QStringLiteral("historyQuery"));
    ASSERT_EQ(fields.size(), 1);
    EXPECT_TRUE(fields.first()->text().isEmpty());
}

TEST_F(MainWindowViewTest, ThePlanCardShowsTheSignedOutFiguresAndOpensOnlyWebPages)
{
    EXPECT_EQ(child<QLabel>(QStringLiteral("planLine"))->text(), QString::fromUtf8("Тариф · Free"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("planUsed"))->text(), QStringLiteral("0.0"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("planAllowance"))->text(), QString::fromUtf8("из 10 минут"));
    const QWidget* reset = child(QStringLiteral("planResetLine"));
    EXPECT_TRUE(reset == nullptr || reset->isHidden()) << "no reset line without a period end";

    child<QPushButton>(QStringLiteral("changePlanLink"))->click();
    ASSERT_EQ(env.opened.size(), 1);
    EXPECT_EQ(env.opened.first().fragment(), QStringLiteral("pricing"));
    EXPECT_EQ(env.opened.first().path(), QStringLiteral("/"));

    // The address is read at each click, as no new view is built between them. A file address, a
    // script and a text that is no address open nothing, so the count stays at the 1 from before.
    for (const char* site : {"file:///etc", "javascript:alert(1)", "not a url"}) {
        qputenv("ZK_SITE_URL", site);
        child<QPushButton>(QStringLiteral("changePlanLink"))->click();
        EXPECT_EQ(env.opened.size(), 1) << site;
    }
    // The variable belongs to the whole process, so it is removed for the tests that follow.
    qunsetenv("ZK_SITE_URL");
}

TEST_F(MainWindowViewTest, TheVersionLineFallsBackToTheBuiltInVersion)
{
    EXPECT_EQ(MainWindowView::versionLine(std::nullopt), QString::fromUtf8("v0.8  ·  Ambrel"));
    EXPECT_EQ(MainWindowView::versionLine(QStringLiteral("1.4.2")), QString::fromUtf8("v1.4.2  ·  Ambrel"));
}

TEST_F(MainWindowViewTest, TheReportButtonOpensTheStatisticsAtTenRuns)
{
    QList<PipelineHistoryItem> runs;
    for (int i = 0; i < 9; ++i)
        runs << MainWindowTests::run(QDateTime::currentDateTime().addSecs(-i * 60), "слово");
    state->setPipelineHistory(runs);
    settle();
    // Absent and not just hidden: the button is made when the history reaches ten runs.
    EXPECT_EQ(child(QStringLiteral("createReportButton")), nullptr);
    EXPECT_EQ(child<QLabel>(QStringLiteral("voiceProfileCounter"))->text(), QString::fromUtf8("9 из 10"));
    runs << MainWindowTests::run(QDateTime::currentDateTime().addSecs(-3600), "ещё");
    state->setPipelineHistory(runs);
    settle();
    auto* report = child<QAbstractButton>(QStringLiteral("createReportButton"));
    ASSERT_NE(report, nullptr);
    report->click();
    EXPECT_EQ(state->mainWindowTab(), QStringLiteral("insights"));
    EXPECT_EQ(view->selectedTab(), MainTab::insights);
}

// The halo is drawn once per step of its pulse and reused; what is on screen is still the
// whole glyph, at either pixel ratio.
TEST(EmptyStateGlyphTest, DrawsTheHaloTheDiscAndTheBarsOverWhatIsBehind)
{
    for (const qreal dpr : {1.0, 2.0}) {
        for (const QString& icon : {QStringLiteral("mic.slash"), QStringLiteral("tray")}) {
            SCOPED_TRACE(QString::number(dpr).toStdString() + " " + icon.toStdString());
            EmptyStateGlyph glyph(icon);
            // The buffer holds device pixels: 96x96 at ratio 1, 192x192 at ratio 2. With the ratio
            // set on it, painting keeps using logical coordinates.
            QImage image(QSize(96, 96) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::white);
            // The second round can draw from the halo stored by the first; both have to pass the
            // same checks, so the image is wiped white between them.
            for (int frame = 0; frame < 2; ++frame) {
                // DrawChildren alone leaves out the widget's background, so bare places keep the
                // white filled in before.
                glyph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                // Takes logical coordinates; at ratio 2 the point 48,6 reads the pixel 96,12.
                const auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
                EXPECT_EQ(at(1, 1), QColor(Qt::white)) << "outside the halo";
                // Centred and near the top edge, so inside the halo but off the disc. White has a
                // blue of 255, and a value from 151 to 249 passes as a halo that is visible yet
                // faint.
                const QColor halo = at(48, 6);
                EXPECT_LT(halo.blue(), 250) << "no halo";
                EXPECT_GT(halo.blue(), 150) << "the halo is faint";
                EXPECT_LT(at(48, 30).blue(), halo.blue()) << "the disc is deeper than the halo";
                if (EmptyStateGlyph::iconAccent(icon)) {
                    EXPECT_LT(at(48, 48).blue(), 120) << "no bar in the middle";
                }
                image.fill(Qt::white);
            }
        }
    }
}

namespace {

// Counts the paint events of the widget it filters.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 or 0. Returning false passes the event on, so the widget still
        // paints itself.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// Every frame of the window costs a repaint whatever it draws: a paint of the whole glyph
// shows the halo's new step and must not ask for another one.
TEST(EmptyStateGlyphTest, APaintOfTheWholeGlyphAsksForNoSecond)
{
    // A frame of the shared clock may fall into an attempt and rightly repaint; each one
    // is counted, so only a paint that nothing but the last paint asked for is a fault.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QWidget host;
        host.resize(120, 120);
        auto* glyph = new EmptyStateGlyph(QStringLiteral("mic.slash"), &host);
        PaintCounter counter;
        glyph->installEventFilter(&counter);
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&FrameClock::shared(), &FrameClock::frame, [&frames] { ++frames; });
        host.show();
        // Several passes, because an unwanted second paint would arrive as a queued event after
        // the first.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        // The lambda refers to the local counter while the clock outlives it, so the connection
        // ends before this round does.
        QObject::disconnect(counting);
        EXPECT_GE(counter.paints, 1) << "attempt " << attempt;
        // With two clock frames during the attempt up to three paints are in order: the one for
        // showing and one for each frame.
        EXPECT_LE(counter.paints, 1 + frames) << "attempt " << attempt << ", frames " << frames;
    }
}

TEST_F(MainWindowViewTest, AnimationsRunOnlyWhileTheirViewIsVisible)
{
    PulseDot* dot = nullptr;
    EmptyStateGlyph* glyph = nullptr;
    ASSERT_NO_FATAL_FAILURE(showAnimations(dot, glyph));
    EXPECT_TRUE(dot->isAnimating());
    EXPECT_TRUE(glyph->isAnimating());
    // The dot and the glyph share ten frames a second; the clock runs while either is on
    // screen, at the highest rate anyone holding it asks for, and not at all with neither.
    FrameClock& clock = FrameClock::shared();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.interval(), 1000 / 10);
    // The dot still holds the clock, so hiding the glyph alone changes nothing.
    glyph->hide();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.interval(), 1000 / 10);
    // A further holder asking for 25 frames a second takes the interval from 100 ms to 40 ms;
    // releasing the same rate brings back 100 ms. Each hold needs its matching release, or the
    // shared clock would keep running after the window is hidden below.
    clock.hold(25);
    EXPECT_EQ(clock.interval(), 1000 / 25);
    clock.release(25);
    EXPECT_EQ(clock.interval(), 1000 / 10);
    // The glyph is shown again first, so that what stops it next is the hidden window and not its
    // own hide().
    glyph->show();
    view->hide();
    EXPECT_FALSE(dot->isAnimating());
    EXPECT_FALSE(glyph->isAnimating());
    EXPECT_FALSE(clock.isRunning());
    view->show();
    EXPECT_TRUE(dot->isAnimating());
    EXPECT_TRUE(clock.isRunning());
}

// Frames of the dot and the glyph go straight on screen where the platform can put them
// there, so that the window does not repaint for them; where it cannot, they repaint.
TEST_F(MainWindowViewTest, AnimationFramesGoToTheScreenOrElseRepaint)
{
    // Takes the platform's place: while accept is set it takes each frame and writes down widget,
    // size and position, as in "pulseDot 7x7 at 0,0"; refused frames leave no entry.
    struct Presenter : FramePresenter {
        bool accept = true;
        QStringList shown;
        int flushes = 0;
        bool present(QWidget& widget, const QImage& frame, const QPoint& at) override
        {
            if (accept)
                shown << QStringLiteral("%1 %2x%3 at %4,%5")
                             .arg(widget.objectName())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(at.x())
                             .arg(at.y());
            return accept;
        }
        void flush() override { ++flushes; }
        void forgetFrames() override {}
    } presenter;
    FrameClock::shared().setPresenter(&presenter);
    PulseDot* dot = nullptr;
    EmptyStateGlyph* glyph = nullptr;
    ASSERT_NO_FATAL_FAILURE(showAnimations(dot, glyph));
    PaintCounter dotPaints, glyphPaints;
    // Installed after showAnimations(), so that the paints of the first showing do not count; from
    // here on no paint is expected while the presenter accepts the frames.
    dot->installEventFilter(&dotPaints);
    glyph->installEventFilter(&glyphPaints);
    const QString bars = QStringLiteral("emptyStateGlyph 33x24 at 31,36");
    const QString whole = QStringLiteral("emptyStateGlyph 96x96 at 0,0");
    // A few frames of both motions, however long a loaded machine takes for them.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return presenter.flushes >= 3 && presenter.shown.contains(QStringLiteral("pulseDot 7x7 at 0,0")) &&
                   (presenter.shown.contains(bars) || presenter.shown.contains(whole));
        },
        10000));
    EXPECT_EQ(dotPaints.paints, 0);
    EXPECT_EQ(glyphPaints.paints, 0);
    EXPECT_TRUE(presenter.shown.contains(QStringLiteral("pulseDot 7x7 at 0,0")))
        << presenter.shown.join(", ").toStdString();
    EXPECT_TRUE(presenter.shown.contains(bars) || presenter.shown.contains(whole))
        << presenter.shown.join(", ").toStdString();
    // No other size or place may appear: a new kind of frame fails here even if the expected ones
    // came too.
    for (const QString& frame : presenter.shown)
        EXPECT_TRUE(frame.startsWith(QStringLiteral("pulseDot 7x7 at 0,0")) || frame == bars || frame == whole)
            << frame.toStdString();
    EXPECT_GE(presenter.flushes, 3);

    // Uncovered, the window shows the glyph as it was last painted, not the frames put on
    // screen since: the glyph's next frame is the whole glyph again, the halo at its step.
    const qsizetype before = presenter.shown.size();
    QExposeEvent expose(QRegion(view->rect()));
    QCoreApplication::sendEvent(view->windowHandle(), &expose);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (qsizetype i = before; i < presenter.shown.size(); ++i)
                if (presenter.shown.at(i).startsWith(QStringLiteral("emptyStateGlyph")))
                    return true;
            return false;
        },
        2000));
    // Only the glyph's first frame after the expose matters; later ones may be the small patch
    // again, so the loop stops there. The dot's frames in between are skipped.
    for (qsizetype i = before; i < presenter.shown.size(); ++i) {
        if (!presenter.shown.at(i).startsWith(QStringLiteral("emptyStateGlyph")))
            continue;
        EXPECT_EQ(presenter.shown.at(i), whole) << "the first frame after the window was uncovered";
        break;
    }

    // A refused frame has to fall back to an ordinary paint, or the animation would stand still on
    // such platforms.
    presenter.accept = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dotPaints.paints > 0 && glyphPaints.paints > 0; }, 10000));
    EXPECT_GT(dotPaints.paints, 0);
    EXPECT_GT(glyphPaints.paints, 0);
    // The presenter is a local object and the clock outlives the test, so the clock has to let go
    // of it here.
    FrameClock::shared().setPresenter(nullptr);
}

TEST(MainWindowPlanCard, ASignedInUserSeesThePlanFromTheCloud)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    FakeCloudServer::Account& account = server.addAccount("anna@example.ru", "correct horse");
    account.plan = QStringLiteral("PRO");
    // A fraction, so that the figure shown and the value behind it can be told apart below.
    account.audioMinutesUsed = 12.5;
    FakeSecretStore secrets;
    TokenStore tokens(secrets);
    const auto [access, refresh] = server.issueSession("anna@example.ru");
    // Stored before the session boots: bootstrap() depends on these tokens, which the API reaches
    // through a second TokenStore over the same secrets.
    tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
    CloudAPI::Config config;
    config.baseURL = server.baseURL();
    CloudAPI api(TokenStore(secrets), config);
    CloudSession session(api);
    bool booted = false;
    // The answer arrives through the event loop, which qWaitFor() keeps turning until the callback
    // sets the flag.
    session.bootstrap([&] { booted = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return booted; }, 10000));
    ASSERT_EQ(session.authState(), CloudSession::AuthState::signedIn);

    AppStateFixture fixture;
    auto state = fixture.makeState();
    RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    MainWindowView view(*state, env);
    view.resize(1180, 760);
    view.show();
    // The environment has no session yet, so the view starts with the signed-out figure, which the
    // next step has to replace.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("planUsed"))->text(), QStringLiteral("0.0"));

    // Signing in brings new figures: they replace the old ones instead of being drawn over them.
    env.session = &session;
    state->setStatusText(QStringLiteral("signed in")); // any change of the state refreshes the card
    // Redraw, delete the replaced labels, then let the new ones be laid out and shown; leaving out
    // the middle step could leave two visible figures for the next check.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QStringList shownFigures;
    for (const QLabel* l : view.findChildren<QLabel*>())
        if (l->isVisible() && l->objectName() == QStringLiteral("planUsed"))
            shownFigures << l->text();
    // Comparing the whole list catches both a wrong figure and a leftover one: an old label still
    // visible would add a second entry. The 12.5 minutes are shown as 13.
    EXPECT_EQ(shownFigures, QStringList{QStringLiteral("13")});
    auto* link = view.findChild<QPushButton*>(QStringLiteral("changePlanLink"));
    {
        // Its text keeps the card's leading edge, and the focus ring (2 px inside the
        // button's edge) runs round the text and the arrow, not over them.
        const QLabel* text = link->findChild<QLabel*>();
        ASSERT_TRUE(text);
        EXPECT_LE(text->mapTo(link->parentWidget(), QPoint(0, 0)).x(), 13 + 1)
            << "the link's text sits at the card's leading edge";
        const QRect drawn = link->childrenRect();
        EXPECT_TRUE(link->rect().adjusted(2, 2, -2, -2).contains(drawn))
            << "the ring's band covers the link's text: text " << drawn.x() << "," << drawn.y() << " "
            << drawn.width() << "x" << drawn.height() << " in " << link->width() << "x" << link->height();
    }
    {
        // "Сменить тариф" stands on its button and is painted terracotta, not in the button's ink.
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QLabel* text = link->findChild<QLabel*>();
        ASSERT_TRUE(text);
        const QColor painted = PaintedText::inkOf(shot, view, *text);
        const QColor expected =
            PaintedText::over(ZerbKorvelTheme::terracottaDeep(), PaintedText::backgroundOf(shot, view, *text));
        EXPECT_LE(PaintedText::distance(painted, expected), 28) << painted.name().toStdString();
    }
    LayoutCheck::expectClean(*view.findChild<QWidget*>(QStringLiteral("planUsageCard")), QStringLiteral("plan card"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("planLine"))->text(), QString::fromUtf8("Тариф · Pro"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("planUsed"))->text(), QStringLiteral("13"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("planAllowance"))->text(), QString::fromUtf8("из 700 минут"));
    auto* card = view.findChild<PlanUsageCard*>(QStringLiteral("planUsageCard"));
    // Progress uses the exact minutes: 12.5 / 700 is about 0.0179, where the rounded 13 would give
    // 0.0186 and fail.
    EXPECT_NEAR(card->progress(), 12.5 / 700.0, 1e-12);
    // The fake service's period ended long ago.
    auto* reset = view.findChild<QLabel*>(QStringLiteral("planResetLine"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QString::fromUtf8("обновится сегодня"));

    // The card with its reset line, the tallest it gets, still leaves the sidebar's blocks
    // apart at the smallest window.
    view.resize(980, 640);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(reset->isVisible());
    const QWidget* sidebar = view.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_EQ(sidebar->height(), 640 - 44);
    LayoutCheck::expectClean(*sidebar, QStringLiteral("signed-in sidebar at 980x640"));
    // bottom() is the last row inside the button, hence the extra 1: in a sidebar 596 high, a
    // button ending at row 581 leaves 596 - 1 - 581 = 14 bare rows, just enough.
    EXPECT_GE(sidebar->height() - 1 - view.findChild<QWidget*>(QStringLiteral("footerHelp"))->geometry().bottom(), 14);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(ZK_RENDER_DIR)));
    view.grab().save(QStringLiteral(ZK_RENDER_DIR "/sidebar-signed-in-980x640.png"));
}
