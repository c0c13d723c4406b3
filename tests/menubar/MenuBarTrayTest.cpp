#include "app/AppDelegate.h"
#include "app/ZerbKorvelApp.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "history/HistoryFixtures.h"
#include "menubar/MenuBarView.h"
#include "menubar/StatusPillWidget.h"
#include "platform/x11/X11Clipboard.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#undef Status

namespace {

// The tray lives on the X server, which only Qt's xcb platform reaches. The test main
// reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

bool trayHostRunning()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(display, selection) != 0;
    XCloseDisplay(display);
    return owned;
}

// Where the tray icon really is on the screen, asked of the X server: the host reparents
// the icon's window into its own, so Qt's idea of the position is not to be trusted.
QRect iconOnScreen()
{
    QWidget* icon = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QLatin1String(w->metaObject()->className()) == QLatin1String("QSystemTrayIconSys"))
            icon = w;
    if (!icon || !icon->isVisible())
        return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    const bool ok =
        XTranslateCoordinates(display, Window(icon->winId()), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // Only once the host has mapped it can the icon take a click.
    XWindowAttributes attributes;
    const bool viewable =
        XGetWindowAttributes(display, Window(icon->winId()), &attributes) && attributes.map_state == IsViewable;
    XCloseDisplay(display);
    if (!viewable)
        return {};
    // Still at the root's origin: not embedded yet.
    if (!ok || (x <= 0 && y <= 0))
        return {};
    return QRect(QPoint(x, y), icon->size());
}

// Pointer input through XTest, as a user's would arrive: the pointer moves onto the
// target first, and the click follows once the move has been seen here.
bool click(const QPoint& global)
{
    const auto xdotool = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    };
    if (!xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}))
        return false;
    if (!waitFor([&] { return QCursor::pos() == global; }, 2000))
        return false;
    QCoreApplication::processEvents();
    return xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// What another X client reads from the CLIPBOARD selection; the event loop keeps running
// so this process can answer it.
QString clipboardAsSeenByAnotherClient()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000)) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return QStringLiteral("<xclip did not finish>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class MenuBarTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"trayer", "xdotool", "xclip"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/install-deps.sh";
        ASSERT_FALSE(trayHostRunning()) << "another tray host already runs on this display";
        // A docked panel at the top right, as on a desktop.
        ChildProcesses::endWithThisProcess(trayer);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                      QStringLiteral("true")});
        ASSERT_TRUE(trayer.waitForStarted(5000));
        ASSERT_TRUE(waitFor(trayHostRunning, 10000)) << "trayer did not take the system tray";
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

        CloudAPI::Config config;
        config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults);
        app = std::make_unique<ZerbKorvelApp>(*delegate, *fixture.defaults.defaults, clipboard);
        ASSERT_TRUE(waitFor([&] { return iconOnScreen().isValid(); }, 10000)) << "the tray host did not embed the icon";
        // The host lays its icons out again after the embedding: click only once the icon
        // stays where it is.
        QRect last;
        ASSERT_TRUE(waitFor(
            [&] {
                const QRect now = iconOnScreen();
                const bool settled = now.isValid() && now == last;
                last = now;
                if (!settled)
                    spinFor(150);
                return settled;
            },
            10000))
            << "the tray icon kept moving";
    }
    void TearDown() override
    {
        app.reset();
        delegate.reset();
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            if (!trayer.waitForFinished(3000))
                trayer.kill();
        }
    }
    MenuBarView* openByClickingTheIcon()
    {
        if (!click(iconOnScreen().center()))
            return nullptr;
        waitFor([&] { return app->panel() && app->panel()->isVisible(); }, 5000);
        return app->panel();
    }

    AppStateFixture fixture;
    X11Clipboard clipboard;
    QProcess trayer;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<ZerbKorvelApp> app;
};

TEST_F(MenuBarTrayTest, AClickOnTheIconOpensThePanelBelowItAndAClickOutsideClosesIt)
{
    const QRect icon = iconOnScreen();
    MenuBarView* panel = openByClickingTheIcon();
    ASSERT_NE(panel, nullptr) << "the click on the tray icon opened no panel";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitFor([&] { return panel->geometry().top() > icon.bottom(); }, 2000));
    const QRect frame = panel->geometry();
    EXPECT_EQ(frame.width(), 340);
    EXPECT_EQ(frame.top(), icon.bottom() + 1 + 4) << "just below the icon";
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x()) << "under the icon";
    EXPECT_TRUE(screen.contains(frame)) << "kept on the screen";

    // Live status while a dictation runs.
    delegate->appState().setIsRecording(true);
    ASSERT_TRUE(waitFor([&] {
        auto* pill = panel->findChild<MenuBarPanelWidgets::StatusPillWidget*>("statusPill");
        return pill && pill->text() == QStringLiteral("Запись");
    }));
    delegate->appState().setIsRecording(false);

    QPointer<MenuBarView> watched(panel);
    ASSERT_TRUE(click(QPoint(screen.left() + 40, screen.bottom() - 40)));
    EXPECT_TRUE(waitFor([&] { return !watched || !watched->isVisible(); })) << "an outside click closes the panel";
}

TEST_F(MenuBarTrayTest, AClickOnARecentTranscriptPutsItOnTheClipboard)
{
    PipelineHistoryItem::Fields f = HistoryFixtures::fullFields(QStringLiteral("t"), QDateTime::currentDateTimeUtc());
    f.postProcessedTranscript = QStringLiteral("  Текст из истории ✓\n");
    delegate->appState().setPipelineHistory({PipelineHistoryItem(f)});
    QCoreApplication::processEvents();

    MenuBarView* panel = openByClickingTheIcon();
    ASSERT_NE(panel, nullptr);
    QAbstractButton* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = panel->findChild<QAbstractButton*>("recentRow")) && row->isVisible(); }));
    QPointer<MenuBarView> watched(panel);
    ASSERT_TRUE(click(row->mapToGlobal(QPoint(row->width() - 4, row->height() / 2))));
    EXPECT_TRUE(waitFor([&] { return !watched || !watched->isVisible(); })) << "the copy closes the panel";
    EXPECT_EQ(clipboardAsSeenByAnotherClient(), QStringLiteral("  Текст из истории ✓\n"));
}

} // namespace
