#include "context/WindowScreenshot.h"
#include "platform/wayland/WaylandToplevels.h"
#include "platform/wayland/WaylandToplevelsSway.h"
#include "platform/wayland/WaylandWindowContextReader.h"
#include "platform/wayland/WaylandWindowContextReaderFactory.h"
#include "platform/x11/X11WindowContextReader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/wayland/WindowHelper.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs one sway command and returns its output and errors joined. It blocks until swaymsg ends,
// for ten seconds at most. The reader may hear of a focus change only later, so the tests still
// wait after calling it.
QString swaymsg(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"), {command});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A socket in front of the compositor's that passes everything through until cut, as
// the compositor going away looks to its clients. What passes carries no descriptors:
// only for clients that send and receive none.
class Relay {
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor returns; the connection waits in the queue until run() accepts it.
    Relay()
    {
        m_path = m_dir.filePath(QStringLiteral("wayland-relay")).toUtf8();
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has to be shorter than sun_path, which is 108 bytes on Linux. The zeroed
        // address supplies the closing null byte.
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        m_thread = std::thread([this] { run(); });
    }
    // The order matters: cut() lets run() leave its loops, join() waits until it has, and only
    // then is the listener closed, since run() polls it.
    ~Relay()
    {
        cut();
        m_thread.join();
        ::close(m_listener);
    }
    QByteArray path() const { return m_path; }
    // Only raises a flag. The thread sees it after its current poll of at most 50 ms and then
    // closes both ends, so a test has to wait for the loss instead of expecting it at once.
    void cut() { m_cut = true; }

private:
    void run()
    {
        // Polls in steps of 50 ms instead of blocking in accept, so that a relay no client ever
        // connects to can still be ended by cut().
        pollfd accept{m_listener, POLLIN, 0};
        while (!m_cut && ::poll(&accept, 1, 50) == 0) {
        }
        if (m_cut)
            return;
        // Accepts one client and no more. Close-on-exec keeps the sockets out of programs started
        // meanwhile, where an inherited copy would hold the connection open after the cut.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copied as the socket's path just as it stands, so WAYLAND_DISPLAY has to hold a full
        // path here, not a bare name.
        const QByteArray real = qgetenv("WAYLAND_DISPLAY");
        std::memcpy(address.sun_path, real.constData(), size_t(real.size()));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            bool open = true;
            while (open && !m_cut) {
                // A timeout gives 0 and an interrupted poll a negative value; both go round again,
                // which is also where m_cut is checked.
                if (::poll(fds, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    // A hang-up is handled by reading too: data still waiting is passed on first,
                    // and the read that then returns 0 ends the relay.
                    if (!(fds[i].revents & (POLLIN | POLLHUP)))
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    // What comes from one end goes to the other: 1 - i turns 0 into 1 and 1 into
                    // 0. A short write ends the relay as well, because the next bytes would no
                    // longer line up with the protocol's messages.
                    open = n > 0 && ::write(fds[1 - i].fd, buffer, size_t(n)) == n;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    QTemporaryDir m_dir;
    QByteArray m_path;
    int m_listener = -1;
    // Set by the test's thread and read by the relay's, hence atomic.
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};

// Gives each test a fresh window list and reader over the same sway session. The desktop entry
// shared by the suite gives zk.test.alpha a display name and leaves zk.test.beta without one, so
// both ways of naming an application can be tested.
class WaylandWindowContext : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qgetenv("SWAYSOCK").isEmpty()) << "runs inside a sway session";
        s_dataHome = new QTemporaryDir;
        QDir(s_dataHome->path()).mkpath(QStringLiteral("applications"));
        QFile entry(s_dataHome->filePath(QStringLiteral("applications/zk.test.alpha.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // The action group comes first and has a Name of its own: a parser that took the first
        // Name line would answer "Not this one" instead of "Alpha Writer".
        entry.write("[Desktop Action New]\nName=Not this one\n\n"
                    "[Desktop Entry]\nType=Application\nName=Alpha Writer\nExec=true\n");
        entry.close();
        // Set before SetUp() builds the first reader, so that no reader starts out with the user's
        // own data directory.
        qputenv("XDG_DATA_HOME", s_dataHome->path().toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete s_dataHome;
        s_dataHome = nullptr;
    }

    void SetUp() override
    {
        toplevels = WaylandToplevels::start({}, 5s);
        ASSERT_TRUE(toplevels) << "sway lists its windows";
        reader = makeReader(true);
    }

    // Builds a reader over the window list already running, so a test can change the capture
    // option or the selection source while its windows stay open and their keys stay valid. An
    // empty `text` means there is no source for selected text.
    std::unique_ptr<WaylandWindowContextReader> makeReader(bool screencopy,
                                                           WaylandWindowContextReader::SelectedTextSource text = {})
    {
        WaylandWindowContextReader::Options options;
        options.screencopy = screencopy;
        return std::make_unique<WaylandWindowContextReader>(toplevels, std::make_unique<X11WindowContextReader>(),
                                                            std::move(text), options);
    }

    // Waits until the reader names `appId` as the application in front.
    std::optional<FrontmostApplication> waitForFront(const QString& appId)
    {
        // Overwritten by each poll, so the name, key and process returned all come from one and
        // the same read.
        std::optional<FrontmostApplication> app;
        waitFor(
            [&] {
                app = reader->frontmostApplication();
                return app && app->bundleIdentifier == appId;
            },
            windowWaitMs);
        return app;
    }

    // Static because it has to outlive the fixture object, which is made anew for each test;
    // TearDownTestSuite() deletes it and the directory with it.
    static inline QTemporaryDir* s_dataHome = nullptr;
    // Members are destroyed in reverse order, so the reader goes before this handle on the list it
    // reads from.
    std::shared_ptr<WaylandToplevels> toplevels;
    std::unique_ptr<WaylandWindowContextReader> reader;
};

TEST_F(WaylandWindowContext, NamesTheWaylandWindowInFrontFromItsDesktopEntryOrItsProcess)
{
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(alpha->failure(), "");
    std::optional<FrontmostApplication> app = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(app);
    EXPECT_TRUE(WaylandToplevels::isToplevelKey(app->focusedWindow));
    EXPECT_EQ(app->localizedName, QStringLiteral("Alpha Writer"));
    EXPECT_EQ(app->processIdentifier, alpha->pid()) << "sway's tree gives the process";
    EXPECT_EQ(reader->focusedWindowTitle(*app), QStringLiteral("Alpha notes"));

    // No desktop entry: the name of its process.
    auto beta = waylandWindow(QStringLiteral("zk.test.beta"), QStringLiteral("Beta sheet"), 0x30a040);
    ASSERT_EQ(beta->failure(), "");
    app = waitForFront(QStringLiteral("zk.test.beta"));
    ASSERT_TRUE(app);
    // The kernel cuts this name to 15 characters and ends the file with a line break. The expected
    // value is therefore read from there and trimmed instead of being written out.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(beta->pid()));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(app->localizedName, QString::fromUtf8(comm.readAll()).trimmed());
    EXPECT_EQ(reader->focusedWindowTitle(*app), QStringLiteral("Beta sheet"));

    // The paste chord's source names the same window.
    const std::optional<FocusedWindow> focused = reader->focusedWindow();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->window, app->focusedWindow);
    // A Wayland window has one app id where X11 has an instance and a class, so both fields carry
    // the same text.
    EXPECT_EQ(focused->instanceName, QStringLiteral("zk.test.beta"));
    EXPECT_EQ(focused->className, QStringLiteral("zk.test.beta"));
}

TEST_F(WaylandWindowContext, FollowsTheFocusATitleChangeAndAClosedWindow)
{
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    auto beta = waylandWindow(QStringLiteral("zk.test.beta"), QStringLiteral("Beta sheet"), 0x30a040);
    ASSERT_EQ(alpha->failure(), "");
    ASSERT_EQ(beta->failure(), "");
    // Waits until beta is in front, so that the switch to alpha below is a real change of focus
    // and not the state left by opening the windows.
    const std::optional<FrontmostApplication> b = waitForFront(QStringLiteral("zk.test.beta"));
    ASSERT_TRUE(b);

    swaymsg(QStringLiteral("[app_id=\"zk.test.alpha\"] focus"));
    const std::optional<FrontmostApplication> a = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(a);
    EXPECT_NE(a->focusedWindow, b->focusedWindow);
    // Adds up the active flags of the whole list, each counting as 0 or 1. A window that kept its
    // flag after losing the focus would make the sum 2.
    int activated = 0;
    for (const WaylandToplevel& t : toplevels->toplevels())
        activated += t.activated;
    EXPECT_EQ(activated, 1);

    // The snapshot `a` is older than this change, so the reader can only give the new title by
    // looking the window up again by its key.
    alpha->send("title Alpha, second draft");
    EXPECT_TRUE(
        waitFor([&] { return reader->focusedWindowTitle(*a) == QStringLiteral("Alpha, second draft"); }, windowWaitMs))
        << qPrintable(reader->focusedWindowTitle(*a).value_or(QStringLiteral("(none)")));

    // The window in front closes: the other one is in front, and the closed one has no title.
    alpha->close();
    EXPECT_TRUE(waitForFront(QStringLiteral("zk.test.beta")));
    // The closed window is asked for by its old key in two ways. The reader has to answer with no
    // title, not with that of the window now in front.
    EXPECT_FALSE(toplevels->toplevel(a->focusedWindow));
    EXPECT_EQ(reader->focusedWindowTitle(*a), std::nullopt);
}

TEST_F(WaylandWindowContext, AnX11ClientInFrontIsReadThroughEwmh)
{
    auto wayland = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(wayland->failure(), "");
    ASSERT_TRUE(waitForFront(QStringLiteral("zk.test.alpha")));
    auto x11 = x11Window(QStringLiteral("ZkXClient"), QStringLiteral("X notes"), 0x2060c0);
    ASSERT_EQ(x11->failure(), "");
    // The second word of the helper's first line is the window id in decimal. An X11 window is
    // reported under this id itself, not under a key made by the window list.
    const quint32 x11Id = x11->firstLine().split(' ').value(1).toUInt();

    const std::optional<FrontmostApplication> app = waitForFront(QStringLiteral("ZkXClient"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->focusedWindow, x11Id) << "the X11 window itself";
    EXPECT_EQ(app->processIdentifier, x11->pid());
    EXPECT_EQ(reader->focusedWindowTitle(*app), QStringLiteral("X notes"));
    const WindowContextReader::SelectionReads reads = reader->readSelection();
    ASSERT_TRUE(reads.app);
    EXPECT_EQ(reads.app->focusedWindow, x11Id);
    EXPECT_EQ(reads.title, QStringLiteral("X notes"));
    // sway says where the window is, in the layout.
    const std::optional<SwayFocusedWindow> sway = SwayIpc::focusedWindow({}, 2s);
    ASSERT_TRUE(sway);
    EXPECT_EQ(reader->focusedWindowFrame(*app), QRectF(sway->frame));
    // Its pixels come from the compositor too.
    QImage image;
    waitFor(
        [&] {
            // The window may not be painted yet, so the wait goes by the pixel in the middle: the
            // colour 0x2060c0 given to the helper is qRgb(0x20, 0x60, 0xc0).
            image = reader->windowImage(app->focusedWindow);
            return !image.isNull() && image.pixel(image.width() / 2, image.height() / 2) == qRgb(0x20, 0x60, 0xc0);
        },
        windowWaitMs);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), sway->frame.size());
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), qRgb(0x20, 0x60, 0xc0));

    // Back to the Wayland window: the X server's last active window is not in front.
    swaymsg(QStringLiteral("[app_id=\"zk.test.alpha\"] focus"));
    EXPECT_TRUE(waitForFront(QStringLiteral("zk.test.alpha")));
}

TEST_F(WaylandWindowContext, TheSelectionOfAWaylandWindowComesFromTheSourceGiven)
{
    // Counts the calls to the source, which is how the test tells that an X11 window does not
    // reach it.
    std::atomic<int> asked{0};
    // Replaces the reader made in SetUp(), which has no source for selected text.
    reader = makeReader(true, [&asked] {
        ++asked;
        return std::optional<QString>(QStringLiteral("picked words"));
    });
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(alpha->failure(), "");
    const std::optional<FrontmostApplication> app = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(app);
    EXPECT_EQ(reader->selectedText(*app), QStringLiteral("picked words"));
    const WindowContextReader::SelectionReads reads = reader->readSelection();
    EXPECT_EQ(reads.title, QStringLiteral("Alpha notes"));
    EXPECT_EQ(reads.selectedText, QStringLiteral("picked words"));

    // An X11 client's selection is its PRIMARY, as on X11; the source is not asked.
    auto x11 = x11Window(QStringLiteral("ZkXClient"), QStringLiteral("X notes"), 0x2060c0);
    ASSERT_EQ(x11->failure(), "");
    const std::optional<FrontmostApplication> x = waitForFront(QStringLiteral("ZkXClient"));
    ASSERT_TRUE(x);
    // Set back after the wait, so that only the selectedText() call below can raise it. The empty
    // answer also shows that "picked words" is not handed out for the X11 window.
    asked = 0;
    EXPECT_EQ(reader->selectedText(*x), std::nullopt);
    EXPECT_EQ(asked, 0);

    // Without a source a Wayland window's selection is not known.
    reader = makeReader(true);
    // The X11 window is still open and has the focus, so the focus has to be moved back before the
    // new reader can be asked about alpha.
    swaymsg(QStringLiteral("[app_id=\"zk.test.alpha\"] focus"));
    const std::optional<FrontmostApplication> again = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(again);
    EXPECT_EQ(reader->selectedText(*again), std::nullopt);
}

TEST_F(WaylandWindowContext, TheWindowImageIsTheFocusedWindowsPixelsFromScreencopy)
{
    // qRgb() sets the alpha byte to 0xff, so the value is 0xffd03020, which is what pixel()
    // returns for an opaque pixel of this colour.
    const QRgb colour = qRgb(0xd0, 0x30, 0x20);
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), colour);
    ASSERT_EQ(alpha->failure(), "");
    const std::optional<FrontmostApplication> app = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(app);
    const std::optional<QRectF> frame = reader->focusedWindowFrame(*app);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(reader->screenCaptureAllowed());
    const std::optional<QList<WindowListEntry>> list = reader->windowList();
    // The size is asserted before first() is used, which needs a list that is not empty.
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ(list->first().windowNumber, app->focusedWindow);
    EXPECT_EQ(list->first().bounds, frame);

    // The window may still be painting its first frame: wait for its colour.
    QImage image;
    waitFor(
        [&] {
            image = reader->windowImage(app->focusedWindow);
            return !image.isNull() && image.pixel(image.width() / 2, image.height() / 2) == colour;
        },
        windowWaitMs);
    ASSERT_FALSE(image.isNull());
    // The frame is held in floating point; toSize() rounds it to whole pixels for the comparison.
    EXPECT_EQ(image.size(), frame->size().toSize());
    // Every pixel is the window's own: no border, title bar or neighbour.
    int others = 0;
    // Looks at each pixel with the alpha byte masked off, so only red, green and blue count. A
    // border one pixel wide along a single edge would already give a count above 0.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            others += (image.pixel(x, y) & 0xffffff) != (colour & 0xffffff);
    }
    EXPECT_EQ(others, 0);

    // The dictation's context takes that window's picture.
    const WindowScreenshot::Result shot =
        WindowScreenshot::capture(*reader, *app, QStringLiteral("Alpha notes"), WindowScreenshot::Settings());
    EXPECT_TRUE(shot.dataURL) << qPrintable(shot.error.value_or(QString()));
    EXPECT_EQ(shot.error, std::nullopt);

    // Where the session gives no copy, no image is allowed at all: as without a permission.
    reader = makeReader(false);
    // The window is still open and the same capture has just worked, so the permission error comes
    // from the switched-off option alone.
    EXPECT_EQ(
        WindowScreenshot::capture(*reader, *app, QStringLiteral("Alpha notes"), WindowScreenshot::Settings()).error,
        WindowScreenshot::permissionError);
    EXPECT_FALSE(reader->screenCaptureAllowed());
    EXPECT_TRUE(reader->windowImage(app->focusedWindow).isNull());
    EXPECT_TRUE(reader->screenImage().isNull());
}

// Eight threads use one reader while this thread moves the focus back and forth. Each checks that
// the title it gets belongs to the application it has just read, whichever window is in front by
// then.
TEST_F(WaylandWindowContext, ManyThreadsReadAtOnceWhileTheFocusMoves)
{
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    auto beta = waylandWindow(QStringLiteral("zk.test.beta"), QStringLiteral("Beta sheet"), 0x30a040);
    ASSERT_EQ(alpha->failure(), "");
    ASSERT_EQ(beta->failure(), "");
    ASSERT_TRUE(waitForFront(QStringLiteral("zk.test.beta")));

    // These are shared by all the threads, hence atomic. The threads only count, and the results
    // are judged after they have been joined.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!done) {
                const std::optional<FrontmostApplication> app = reader->frontmostApplication();
                // One of the two windows should have the focus at each moment, so no answer counts
                // as wrong. Such a round does not count as a read.
                if (!app) {
                    ++wrong;
                    continue;
                }
                // The focus may move between the two calls. If `app` is alpha and beta comes to
                // the front now, the title still has to be "Alpha notes" or none, as it is asked
                // for by alpha's key.
                const std::optional<QString> title = reader->focusedWindowTitle(*app);
                const bool isAlpha = app->bundleIdentifier == QStringLiteral("zk.test.alpha");
                const bool isBeta = app->bundleIdentifier == QStringLiteral("zk.test.beta");
                // The title read after is that window's (or none, never another's).
                if (!(isAlpha || isBeta) ||
                    (title && *title != (isAlpha ? QStringLiteral("Alpha notes") : QStringLiteral("Beta sheet"))))
                    ++wrong;
                ++reads;
            }
        });
    }
    for (int i = 0; i < 6; ++i) {
        // An even i focuses alpha and an odd one beta. Beta is in front at the start, so each of
        // the six rounds is a real change.
        swaymsg(QStringLiteral("[app_id=\"zk.test.%1\"] focus")
                    .arg(i % 2 ? QStringLiteral("beta") : QStringLiteral("alpha")));
        // Holds each focus until enough reads have been made: more than 20 after the first move
        // and more than 120 after the sixth, which is why over 100 can be expected at the end.
        waitFor([&] { return reads > (i + 1) * 20; }, windowWaitMs);
    }
    // Has to be set before the joins, as the threads loop until they see it.
    done = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(reads, 100);
    EXPECT_EQ(wrong, 0);
}

TEST_F(WaylandWindowContext, ALostCompositorEndsEveryReadWithoutAnAnswer)
{
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(alpha->failure(), "");
    ASSERT_TRUE(waitForFront(QStringLiteral("zk.test.alpha")));

    // Declared before the list and the reader that use its socket, so it is destroyed after them.
    Relay relay;
    std::shared_ptr<WaylandToplevels> relayed = WaylandToplevels::start(relay.path(), 5s);
    ASSERT_TRUE(relayed);
    WaylandWindowContextReader::Options options;
    options.screencopy = true;
    // A connection opened through this option goes to the relay as well, not straight to the
    // session's compositor.
    options.waylandSocket = relay.path();
    WaylandWindowContextReader cut(relayed, std::make_unique<X11WindowContextReader>(), {}, options);
    // A good answer before the cut shows that the empty answers afterwards come from the cut and
    // not from a connection that never worked.
    ASSERT_TRUE(waitFor([&] { return cut.frontmostApplication().has_value(); }, windowWaitMs));
    EXPECT_TRUE(relayed->connected());

    relay.cut();
    ASSERT_TRUE(waitFor([&] { return !relayed->connected(); }, windowWaitMs));
    EXPECT_TRUE(relayed->toplevels().isEmpty());
    // Reads on a lost connection have to return empty, without an error thrown or the last known
    // window repeated.
    EXPECT_EQ(cut.frontmostApplication(), std::nullopt);
    EXPECT_EQ(cut.focusedWindow(), std::nullopt);
    EXPECT_FALSE(cut.screenCaptureAllowed());
    // The session's own connection is untouched.
    EXPECT_TRUE(reader->frontmostApplication());
}

// A compositor that lists no globals: it answers the first round trip and nothing else.
class BareCompositor {
public:
    // The handlers run in the event loop of the thread that makes this object. That thread has to
    // keep its loop turning while a client waits for the answer, or none is sent.
    BareCompositor()
    {
        m_server.listen(m_dir.filePath(QStringLiteral("wayland-bare")));
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            QLocalSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                // A stream socket may deliver a request in pieces, so the bytes are gathered for
                // each client; operator[] makes an empty buffer at the first use.
                QByteArray& got = m_received[s];
                got += s->readAll();
                // The first round trip is two requests, get_registry and sync, each with an 8-byte
                // header and a 4-byte new id: 2 x 12 = 24 bytes. With fewer, a part is still on
                // its way.
                if (got.size() < 24)
                    return;
                // Wayland sends its words in the host's byte order, so the integer's own bytes go
                // out. A message is the object id, then the size in the upper 16 bits with the
                // opcode in the lower, then the arguments: 12u << 16 | 1 is 0x000c0001, twelve
                // bytes with opcode 1.
                const auto word = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
                // wl_callback 3 "done", then wl_display "delete_id" 3.
                s->write(word(3) + word(12u << 16 | 0) + word(1) + word(1) + word(12u << 16 | 1) + word(3));
                got.clear();
            });
        });
    }
    // The full path lets a client connect without looking in the runtime directory.
    QString path() const { return m_server.fullServerName(); }

private:
    // Declared before the server, so the directory with the socket is removed only after the
    // server has closed.
    QTemporaryDir m_dir;
    QLocalServer m_server;
    QHash<QLocalSocket*, QByteArray> m_received;
};

TEST(WaylandWindowContextChoice, TheCompositorsWindowListWhereItGivesOneElseEwmh)
{
    const QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    WindowContextChoice choice = chooseWindowContextReader(session, {}, 5s);
    EXPECT_EQ(choice.kind, WindowContextChoice::Kind::waylandToplevels);
    ASSERT_TRUE(choice.reader);
    EXPECT_TRUE(dynamic_cast<WaylandWindowContextReader*>(choice.reader.get()));
    ASSERT_TRUE(choice.focusedWindow);

    // Only a copy of the environment is changed, so the choice has to go by the one it is given
    // and not by the process's own, where WAYLAND_DISPLAY is still set.
    QProcessEnvironment x11Only = session;
    x11Only.remove(QStringLiteral("WAYLAND_DISPLAY"));
    choice = chooseWindowContextReader(x11Only, {}, 5s);
    EXPECT_EQ(choice.kind, WindowContextChoice::Kind::x11);
    EXPECT_TRUE(dynamic_cast<X11WindowContextReader*>(choice.reader.get()));
    // The X11 choice leaves this source empty, so a caller has to test it before calling it.
    EXPECT_FALSE(choice.focusedWindow);

    // A compositor without a window list for this program.
    BareCompositor bare;
    QProcessEnvironment withoutList = session;
    withoutList.insert(QStringLiteral("WAYLAND_DISPLAY"), bare.path());
    std::optional<WindowContextChoice> bareChoice;
    // Choosing blocks until the compositor answers, and `bare` answers from this thread's event
    // loop. The choice therefore runs on another thread while waitFor() keeps the loop turning;
    // called here, it would hold up the answer it waits for.
    std::thread chooser([&] { bareChoice = chooseWindowContextReader(withoutList, {}, 5s); });
    waitFor([&] { return bareChoice.has_value(); }, 10000);
    chooser.join();
    ASSERT_TRUE(bareChoice);
    EXPECT_EQ(bareChoice->kind, WindowContextChoice::Kind::x11);
    EXPECT_TRUE(dynamic_cast<X11WindowContextReader*>(bareChoice->reader.get()));
}

TEST(SwayTree, TheFocusedWindowsOwnRectangleProcessAndShell)
{
    // The focused window is a floating one beside an unfocused tiled one, so a search that skipped
    // floating_nodes would find nothing.
    const QByteArray tree = R"({"type":"root","focused":false,"nodes":[
      {"type":"output","name":"HEADLESS-1","focused":false,"rect":{"x":0,"y":0,"width":1600,"height":1000},"nodes":[
        {"type":"workspace","focused":false,"nodes":[
          {"type":"con","focused":false,"app_id":"foot","name":"left","pid":11,
           "rect":{"x":0,"y":0,"width":800,"height":1000},"window_rect":{"x":2,"y":2,"width":796,"height":996},"nodes":[]}
        ],"floating_nodes":[
          {"type":"floating_con","focused":true,"app_id":null,"name":"X notes","pid":42,"shell":"xwayland","window":8388621,
           "rect":{"x":500,"y":300,"width":304,"height":232},"window_rect":{"x":2,"y":30,"width":300,"height":200},"nodes":[]}
        ]}]}]})";
    const std::optional<SwayFocusedWindow> focused = SwayIpc::focusedInTree(tree);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->title, QStringLiteral("X notes"));
    EXPECT_EQ(focused->processIdentifier, 42);
    EXPECT_TRUE(focused->x11Client);
    EXPECT_EQ(focused->x11Window, 8388621u);
    // The tree has a null app_id for this window; it has to come out as empty, not as the text
    // "null".
    EXPECT_TRUE(focused->appId.isEmpty());
    // window_rect is relative to rect, so the corner is 500 + 2 = 502 and 300 + 30 = 330. The size
    // is that of window_rect, 300 by 200, not the outer 304 by 232.
    EXPECT_EQ(focused->frame, QRect(502, 330, 300, 200)) << "the window's own rectangle, inside its border";

    // An empty workspace with the focus names no window; garbage is no tree.
    EXPECT_FALSE(SwayIpc::focusedInTree(R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})"));
    EXPECT_FALSE(SwayIpc::focusedInTree("not json"));
}

} // namespace
