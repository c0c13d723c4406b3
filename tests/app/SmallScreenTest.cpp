// The app's windows on a 1366 × 768 laptop screen under a real window manager (openbox on
// an X server of the test's own): each window's first frame, and a frame saved on a larger
// screen, lies inside the screen's available area with the title bar and borders the
// manager adds, and never below the window's minimum size.
#include "app/AppDelegate.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/SessionRestoreRetry.h"
#include "onboarding/GitHubMetadataCache.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"
#include "support/FakeNetworkReachability.h"
#include "support/FakeScheduler.h"
#include "ui/ScreenFit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr const char* childVariable = "ZK_SMALL_SCREEN_CHILD";

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

std::optional<QList<uint32_t>> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 64), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QList<uint32_t>> out;
    if (reply->format == 32 && reply->type == XCB_ATOM_CARDINAL) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        out = QList<uint32_t>(values, values + count);
    }
    free(reply);
    return out;
}

// The frame the window manager drew round the window, as the X server has it: the
// window's place on the root widened by the manager's _NET_FRAME_EXTENTS. None until the
// manager has framed it.
std::optional<QRect> managedFrame(xcb_connection_t* c, xcb_window_t window)
{
    static const xcb_atom_t extentsAtom = atom(c, "_NET_FRAME_EXTENTS");
    const auto extents = cardinals(c, window, extentsAtom);
    if (!extents || extents->size() != 4)
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return std::nullopt;
    xcb_translate_coordinates_reply_t* place =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr);
    std::optional<QRect> frame;
    if (place) {
        const uint32_t left = (*extents)[0], right = (*extents)[1], top = (*extents)[2], bottom = (*extents)[3];
        frame = QRect(place->dst_x - int(left), place->dst_y - int(top), geometry->width + int(left + right),
                      geometry->height + int(top + bottom));
    }
    free(place);
    free(geometry);
    return frame;
}

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4 (bottom edge at y=%5)")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(r.y() + r.height());
}

// Run by the parent test in its own process on the small screen.
class SmallScreenChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty(childVariable)) << "run by SmallScreen.* only";
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        CloudAPI::Config config;
        config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
    }
    void TearDown() override
    {
        delegate.reset();
        session.reset();
        api.reset();
        if (connection)
            xcb_disconnect(connection);
    }
    void build()
    {
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults, nullptr, &github, &restoreRetry);
    }
    static GitHubMetadataCache::Config closedGitHub()
    {
        GitHubMetadataCache::Config config;
        config.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.owner = QStringLiteral("o");
        config.name = QStringLiteral("n");
        return config;
    }

    // Waits until the manager has framed the window and the frame lies in the available
    // area; a failure says where the frame is.
    void expectFits(QWidget* window)
    {
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect available = window->screen()->availableGeometry();
        ASSERT_TRUE(available.width() <= 1366 && available.height() <= 768) << text(available).toStdString();
        std::optional<QRect> frame;
        const bool inside = QTest::qWaitFor(
            [&] {
                xcb_flush(connection);
                frame = managedFrame(connection, xcb_window_t(window->winId()));
                return frame && available.contains(*frame);
            },
            10000);
        ASSERT_TRUE(frame.has_value()) << "the window manager never framed the window";
        EXPECT_TRUE(inside) << "frame " << text(*frame).toStdString() << " on the available area "
                            << text(available).toStdString();
        EXPECT_GE(window->width(), window->minimumWidth());
        EXPECT_GE(window->height(), window->minimumHeight());
        // Nothing of the window is lost: the frame leaves no more room than it must.
        EXPECT_GE(frame->height(), std::min(available.height(), window->minimumHeight() + 20));
        // To be looked at: the window as it opens on the small screen.
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
        window->grab().save(QStringLiteral(ZK_RENDER_DIR "/") + window->objectName() + QStringLiteral("-") +
                            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                            QStringLiteral("-1366x768.png"));
    }

    AppStateFixture fixture;
    GitHubMetadataCache github{closedGitHub()};
    FakeNetworkReachability network;
    FakeScheduler retryClock;
    SessionRestoreRetry restoreRetry{&network, retryClock};
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
    xcb_connection_t* connection = nullptr;
};

} // namespace

TEST_F(SmallScreenChild, MainWindow)
{
    build();
    delegate->showMainWindow();
    expectFits(delegate->mainWindow());
}

TEST_F(SmallScreenChild, FirstRunWindow)
{
    build();
    delegate->showSetupWindow();
    expectFits(delegate->setupWindow());
}

TEST_F(SmallScreenChild, MainWindowAtAFrameSavedOnALargerScreen)
{
    // The frame a 1920 × 1080 screen left: 1500 × 950 at 200, 60.
    QWidget larger;
    larger.setGeometry(200, 60, 1500, 950);
    fixture.defaults.defaults->setData(QString::fromLatin1(AppDelegate::mainWindowFrameKey), larger.saveGeometry());
    build();
    delegate->showMainWindow();
    expectFits(delegate->mainWindow());
}

// The pure rule, without a screen: shrunk to the room left by the frame, never below the
// minimum, moved only as far as it must; a minimum that cannot fit keeps the title bar in.
TEST(ScreenFitRule, ShrinksAndMovesTheFrameIntoTheAvailableArea)
{
    const QRect screen(0, 0, 1366, 768);
    const QMargins frame(1, 27, 1, 1);
    const QSize minimum(980, 640);
    struct Case {
        const char* name;
        QRect geometry;
        QRect expected;
    };
    const Case cases[] = {
        {"fits already", QRect(100, 60, 1180, 700), QRect(100, 60, 1180, 700)},
        {"too tall", QRect(93, 4, 1180, 760), QRect(93, 27, 1180, 740)},
        {"off the right and bottom", QRect(600, 300, 1000, 650), QRect(365, 117, 1000, 650)},
        {"off the top left", QRect(-50, -20, 1000, 650), QRect(1, 27, 1000, 650)},
        {"larger than the screen", QRect(200, 60, 1500, 950), QRect(1, 27, 1364, 740)},
        {"minimum larger than the screen", QRect(0, 0, 980, 640), QRect(1, 27, 980, 640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenFit::fitted(c.geometry, frame, screen, minimum), c.expected);
    }
    // Centred with its frame: the frame's margins above and below are equal.
    const QRect centred = ScreenFit::centred(QSize(1180, 700), frame, screen, minimum);
    EXPECT_EQ(centred, QRect(93, 47, 1180, 700));
    EXPECT_EQ(centred.top() - frame.top(), screen.bottom() - (centred.bottom() + frame.bottom()));
    EXPECT_EQ(ScreenFit::centred(QSize(1180, 760), frame, screen, minimum), QRect(93, 27, 1180, 740));
    // On a screen too small for the minimum.
    EXPECT_EQ(ScreenFit::fitted(QRect(0, 0, 1180, 760), frame, QRect(0, 0, 800, 600), minimum), QRect(1, 27, 980, 640));
}

// Starts the test's own 1366 × 768 X server with openbox on it and runs each window's
// case there in a process of its own.
TEST(SmallScreen, EveryWindowFitsA1366x768ScreenWithItsFrame)
{
    int displayNumber = 600 + int(QCoreApplication::applicationPid() % 300);
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(displayNumber)))
        ++displayNumber;
    const QString display = QStringLiteral(":%1").arg(displayNumber);
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::MergedChannels);
    xvfb.start(QStringLiteral("Xvfb"),
               {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1366x768x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber)); }, 10000))
        << "the test's own X server did not come up: " << xvfb.readAll().toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.setProcessChannelMode(QProcess::MergedChannels);
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted(5000)) << "openbox is missing (scripts/install-deps.sh installs it)";
    {
        // Up once it has announced itself on the root window.
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
        const bool up = QTest::qWaitFor(
            [&] {
                xcb_get_property_reply_t* reply =
                    xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
                const bool found = reply && xcb_get_property_value_length(reply) == 4;
                free(reply);
                return found;
            },
            10000);
        xcb_disconnect(c);
        ASSERT_TRUE(up) << "openbox did not come up: " << manager.readAll().toStdString();
    }

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    for (const char* name : {"MainWindow", "FirstRunWindow", "MainWindowAtAFrameSavedOnALargerScreen"}) {
        SCOPED_TRACE(name);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SmallScreenChild.") + QString::fromLatin1(name)});
        ASSERT_TRUE(child.waitForStarted(5000));
        const bool finished = child.waitForFinished(90000);
        const QByteArray output = child.readAll();
        if (!finished)
            child.kill();
        EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
    manager.terminate();
    manager.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
