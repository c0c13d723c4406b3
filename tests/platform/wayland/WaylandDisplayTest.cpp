#include "platform/wayland/WaylandDisplay.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <wayland-client.h>

using namespace std::chrono_literals;

namespace {

WaylandDisplay::Clock::time_point in(std::chrono::milliseconds ms)
{
    return WaylandDisplay::Clock::now() + ms;
}

// A socket that takes connections and then does what the test says: nothing at all, or
// hangs up, as a compositor that hangs or dies would.
class SilentCompositor {
public:
    SilentCompositor()
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        EXPECT_TRUE(m_server.listen(m_dir.filePath(QStringLiteral("wayland-test"))));
    }
    QByteArray path() const { return m_server.fullServerName().toUtf8(); }
    QLocalSocket* waitForClient()
    {
        if (!m_server.hasPendingConnections())
            m_server.waitForNewConnection(5000);
        return m_server.nextPendingConnection();
    }

private:
    QTemporaryDir m_dir;
    QLocalServer m_server;
};

} // namespace

TEST(WaylandDisplayTest, ConnectsToTheSessionsCompositorAndListsItsGlobals)
{
    ASSERT_FALSE(qgetenv("WAYLAND_DISPLAY").isEmpty()) << "runs inside a Wayland session";
    auto display = WaylandDisplay::connect({}, in(5s));
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->ok());
    EXPECT_TRUE(display->global("wl_seat"));
    EXPECT_TRUE(display->global("wl_compositor"));
    EXPECT_FALSE(display->global("no_such_interface_v1"));
    auto* seat = static_cast<wl_seat*>(display->bind(&wl_seat_interface, 1));
    ASSERT_TRUE(seat);
    EXPECT_TRUE(display->roundtrip(in(5s)));
    wl_seat_destroy(seat);
}

TEST(WaylandDisplayTest, NoCompositorAtTheSocketIsNoConnection)
{
    QTemporaryDir dir;
    EXPECT_FALSE(WaylandDisplay::connect(dir.filePath(QStringLiteral("wayland-none")).toUtf8(), in(2s)));
}

TEST(WaylandDisplayTest, ACompositorThatNeverAnswersIsGivenUpAtTheDeadline)
{
    SilentCompositor compositor;
    const auto deadline = in(300ms);
    EXPECT_FALSE(WaylandDisplay::connect(compositor.path(), deadline));
    // The wait ended by its deadline, not by the socket (which stays open).
    EXPECT_GE(WaylandDisplay::Clock::now(), deadline);
}

TEST(WaylandDisplayTest, ACompositorThatHangsUpEndsEveryWaitAndIsReportedLostOnce)
{
    SilentCompositor compositor;
    // Answers the first round trip as a compositor with no globals would, then hangs up.
    std::unique_ptr<WaylandDisplay> display;
    std::thread client([&] { display = WaylandDisplay::connect(compositor.path(), in(10s)); });
    QLocalSocket* socket = compositor.waitForClient();
    ASSERT_TRUE(socket);
    QByteArray request;
    // get_registry (id 2) and sync (id 3): two messages of 12 bytes each.
    while (request.size() < 24 && socket->waitForReadyRead(5000))
        request += socket->readAll();
    ASSERT_EQ(request.size(), 24);
    const auto word = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    // wl_callback 3 "done", then wl_display "delete_id" 3.
    socket->write(word(3) + word(12u << 16 | 0) + word(1) + word(1) + word(12u << 16 | 1) + word(3));
    socket->waitForBytesWritten(5000);
    client.join();
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->globals().isEmpty());

    QSignalSpy lost(display.get(), &WaylandDisplay::lost);
    display->watchFromEventLoop();
    socket->abort();
    EXPECT_FALSE(display->roundtrip(in(5s)));
    EXPECT_FALSE(display->ok());
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(display->roundtrip(in(1s)));
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.count(), 1);
}
