/*
 * Runs the remote desktop portal session and its keyboard against a fake portal on a private D-Bus
 * daemon, so no real desktop is asked for anything. A test puts the fake on the bus first, then
 * starts the app's side on a bus connection of its own, and waits until the session reaches the
 * state it expects. After that it looks at what the fake recorded: dialogs shown, options received
 * and keys pressed. MemoryTokens stands in for the stored permission and carries it from one start
 * to the next. The last test covers the choice between keyboards, and there the fake lives on
 * another thread because the choice blocks while it asks.
 */
#include "platform/portal/RemoteDesktopPortal.h"
#include "platform/portal/RemoteDesktopPortalKeyboard.h"
#include "platform/wayland/WaylandKeyboardChoice.h"

#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"
#include "support/FakeRemoteDesktopPortal.h"

#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A bus of the test's own, with nothing to start on demand: a real portal never answers
// in the fake's place, and the fake's name is no other test's.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        // No service directory is listed, so the daemon has nothing it could start by name. The
        // policy lets a client own any name and send to any other, which a test needs to take a
        // well-known name or to speak as a stranger.
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:path=" +
                m_dir.filePath(QStringLiteral("bus")).toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // Closed before the daemon starts, so the buffered text is in the file when it is read.
        f.close();
        ChildProcesses::endWithThisProcess(m_daemon);
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The daemon prints its address as one line. If it does not start or prints nothing in
        // time, the address stays empty, and SetUp turns that into a failure.
        if (m_daemon.waitForStarted(5000) && waitFor([this] { return m_daemon.canReadLine(); }, 10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Waiting after the kill reaps the daemon before its QProcess is destroyed.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

private:
    // Declared before the daemon, so the folder with its configuration and socket is removed after
    // the process object is gone.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Keeps the restore token in memory, so a test can plant one beforehand and see afterwards what
// became of it.
struct MemoryTokens {
    QString token;
    int saves = 0;
    // Both functions hold a pointer to this object, so it has to stay in place and outlive the
    // portal that uses them. The tests declare it before the app for that reason.
    RemoteDesktopPortal::TokenStore store()
    {
        return {[this] { return token; },
                [this](const QString& t) {
                    token = t;
                    ++saves;
                }};
    }
};

class RemoteDesktopPortalTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an empty
    // address.
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }

    QDBusConnection appBus()
    {
        // connectToBus hands back the existing connection when a name is already in use. A fresh
        // name makes each call a separate client with its own sender.
        const QString name = QStringLiteral("app-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(bus.address(), name);
    }

    // The app's side: the portal session and its keyboard, as the choice makes them.
    struct App {
        // The keyboard is built on a reference to the portal. Members are destroyed in reverse
        // order, so the keyboard goes first.
        std::unique_ptr<RemoteDesktopPortal> portal;
        std::unique_ptr<RemoteDesktopPortalKeyboard> keyboard;
    };
    App startApp(MemoryTokens& tokens)
    {
        App app;
        app.portal = std::make_unique<RemoteDesktopPortal>(appBus(), tokens.store());
        app.keyboard = std::make_unique<RemoteDesktopPortalKeyboard>(
            *app.portal, WaylandKeyboardKeymap::fromNames({{}, "us", {}, {}}), [] { return std::nullopt; });
        return app;
    }

    static bool waitForState(RemoteDesktopPortal& portal, RemoteDesktopPortal::State state)
    {
        return waitFor([&] { return portal.state() == state; }, 10000);
    }

    // GoogleTest builds a new fixture for each test, so each has its own daemon. The bus also
    // outlives the fakes and apps that are locals of the test body.
    PrivateBus bus;
};

using State = RemoteDesktopPortal::State;
using Key = FakeRemoteDesktopPortal::Key;

// evdev codes: left Control, left Shift, V, Return.
constexpr int control = 29, shift = 42, v = 47, returnKey = 28;

} // namespace

// Two runs of the app meet one fake. The first has no token, is asked and keeps token-1; the
// second hands token-1 in, is not asked and keeps token-2.
TEST_F(RemoteDesktopPortalTest, AsksOnceAndTheKeptTokenStartsTheNextRunWithoutAsking)
{
    FakeRemoteDesktopPortal fake(bus.address());
    ASSERT_TRUE(fake.join());
    MemoryTokens tokens;
    {
        App app = startApp(tokens);
        // Read before anything waits for the portal's answer, while the permission is still open.
        EXPECT_EQ(app.keyboard->unavailableReason(), RemoteDesktopPortalKeyboard::notYetAllowed);
        ASSERT_TRUE(waitForState(*app.portal, State::ready));
        EXPECT_EQ(fake.dialogsShown, 1);
        ASSERT_EQ(fake.selectOptions.size(), 1);
        EXPECT_EQ(fake.selectOptions[0].value("types").toUInt(), 1u) << "the keyboard only";
        // Mode 2 asks for a permission that lasts until it is revoked, which is what makes a token
        // for the next run possible.
        EXPECT_EQ(fake.selectOptions[0].value("persist_mode").toUInt(), 2u);
        EXPECT_FALSE(fake.selectOptions[0].contains("restore_token"));
        EXPECT_EQ(tokens.token, "token-1");

        EXPECT_EQ(app.keyboard->unavailableReason(), std::nullopt);
        ASSERT_TRUE(app.keyboard->sendPasteChord(PasteChord::controlShiftV, VirtualKey::v).ok());
        ASSERT_TRUE(app.keyboard->sendKey(VirtualKey::returnKey).ok());
        // 1 is a press and 0 a release. The modifiers go down before V and come up after it in
        // reverse order, so the chord gives six events and Return two more.
        const QList<Key> expected{{control, 1}, {shift, 1},   {v, 1},         {v, 0},
                                  {shift, 0},   {control, 0}, {returnKey, 1}, {returnKey, 0}};
        // Waits for at least eight events. The comparison after it then catches a wrong order as
        // well as a surplus key.
        EXPECT_TRUE(waitFor([&] { return fake.keys.size() >= expected.size(); }));
        EXPECT_EQ(fake.keys, expected);
    }
    // The next start of the app.
    App again = startApp(tokens);
    ASSERT_TRUE(waitForState(*again.portal, State::ready));
    // The fake counts dialogs over both runs, so a count still at 1 means the second run showed
    // none.
    EXPECT_EQ(fake.dialogsShown, 1) << "the kept permission was asked for again";
    ASSERT_EQ(fake.selectOptions.size(), 2);
    EXPECT_EQ(fake.selectOptions[1].value("restore_token").toString(), "token-1");
    EXPECT_EQ(tokens.token, "token-2") << "the portal's new token replaces the used one";
}

TEST_F(RemoteDesktopPortalTest, APortalWithoutRestoreTokensIsAskedWithoutThem)
{
    FakeRemoteDesktopPortal fake(bus.address(), 1);
    ASSERT_TRUE(fake.join());
    MemoryTokens tokens;
    // Planted so that the missing restore_token below means it was held back, not that there was
    // none to send.
    tokens.token = QStringLiteral("left by a newer portal");
    App app = startApp(tokens);
    ASSERT_TRUE(waitForState(*app.portal, State::ready));
    ASSERT_EQ(fake.selectOptions.size(), 1);
    EXPECT_FALSE(fake.selectOptions[0].contains("persist_mode"));
    EXPECT_FALSE(fake.selectOptions[0].contains("restore_token"));
    EXPECT_EQ(fake.dialogsShown, 1);
}

TEST_F(RemoteDesktopPortalTest, ARefusalIsSaidAndNotAskedAgain)
{
    FakeRemoteDesktopPortal fake(bus.address());
    // Set before the app starts, so its first request already meets the refusal.
    fake.startAnswer = FakeRemoteDesktopPortal::Answer::refuse;
    ASSERT_TRUE(fake.join());
    MemoryTokens tokens;
    tokens.token = QStringLiteral("token-from-long-ago");
    App app = startApp(tokens);
    ASSERT_TRUE(waitForState(*app.portal, State::refused));
    EXPECT_EQ(app.keyboard->unavailableReason(), RemoteDesktopPortalKeyboard::refused);
    const Status sent = app.keyboard->sendPasteChord(PasteChord::controlV, VirtualKey::v);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), RemoteDesktopPortalKeyboard::refused);
    EXPECT_TRUE(tokens.token.isEmpty()) << "a token the user's refusal voided is forgotten";
    // Leaves time for a second question to arrive; checked at once, the count would be 1 in any
    // case.
    spinFor(200);
    EXPECT_EQ(fake.dialogsShown, 1) << "asked again after a no";
    EXPECT_TRUE(fake.keys.isEmpty());
}

TEST_F(RemoteDesktopPortalTest, AnAnswerFromAnotherProgramIsNotThePortals)
{
    FakeRemoteDesktopPortal fake(bus.address());
    // Without an answer the request stays open, and its path can be read from pendingRequests.
    fake.startAnswer = FakeRemoteDesktopPortal::Answer::never;
    ASSERT_TRUE(fake.join());
    MemoryTokens tokens;
    App app = startApp(tokens);
    ASSERT_TRUE(waitFor([&] { return !fake.pendingRequests.isEmpty(); }, 10000)) << "Start never came";
    // Another program on the bus says yes in the user's place, on the request's path.
    QDBusConnection impostor = appBus();
    // Path, interface and member are those of a genuine answer, and the body reports success (0)
    // with the keyboard granted (1). Only the sender differs, so the sender is what the session
    // has to go by.
    QDBusMessage answer = QDBusMessage::createSignal(
        fake.pendingRequests.first(), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    answer << uint(0) << QVariantMap{{QStringLiteral("devices"), uint(1)}};
    ASSERT_TRUE(impostor.send(answer));
    spinFor(300);
    EXPECT_EQ(app.portal->state(), State::starting);
    EXPECT_EQ(app.keyboard->unavailableReason(), RemoteDesktopPortalKeyboard::notYetAllowed);
    EXPECT_FALSE(app.keyboard->sendKey(VirtualKey::returnKey).ok());
    EXPECT_TRUE(fake.keys.isEmpty());
}

TEST_F(RemoteDesktopPortalTest, APortalThatGoesAwayOrClosesTheSessionEndsTheKeys)
{
    struct Case {
        const char* what;
        bool portalLeaves;
    } cases[] = {{"the portal leaves the bus", true}, {"the desktop closes the session", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by pointer, so the test can destroy the fake midway and thereby take the portal off
        // the bus.
        auto fake = std::make_unique<FakeRemoteDesktopPortal>(bus.address());
        ASSERT_TRUE(fake->join());
        MemoryTokens tokens;
        App app = startApp(tokens);
        ASSERT_TRUE(waitForState(*app.portal, State::ready));
        if (c.portalLeaves)
            fake.reset();
        else
            fake->closeSessions();
        // A closed session passes through this state on its way to a new one, so the reason is
        // read right away, before another wait lets the state move on.
        ASSERT_TRUE(waitForState(*app.portal, State::gone));
        EXPECT_EQ(app.keyboard->unavailableReason(), RemoteDesktopPortalKeyboard::gone);
        if (!c.portalLeaves) {
            // A new session is asked for with the kept permission: no question.
            ASSERT_TRUE(waitForState(*app.portal, State::ready));
            // The one dialog is that of the first start.
            EXPECT_EQ(fake->dialogsShown, 1);
        }
    }
}

TEST_F(RemoteDesktopPortalTest, NoPortalOnTheBusIsNoKeyboard)
{
    // No fake joins the bus here, and the daemon cannot start a portal, so the session has nobody
    // to talk to.
    MemoryTokens tokens;
    App app = startApp(tokens);
    ASSERT_TRUE(waitForState(*app.portal, State::gone));
    EXPECT_EQ(app.keyboard->unavailableReason(), RemoteDesktopPortalKeyboard::gone);
}

TEST(WaylandKeyboardChoice, TheFirstMeansTheSessionOffersIsTaken)
{
    using WaylandKeyboardChoice::Kind;
    struct Case {
        const char* what;
        // The first flag stands for a Wayland session: without it the result is xtest, even with
        // the other three set. With it, {true, false, false, true} leaves only the portal, while a
        // compositor's own keyboard in the second or third place wins over the portal in the
        // fourth.
        WaylandKeyboardChoice::Offered offered;
        Kind kind;
    } cases[] = {
        {"an X11 session", {false, true, true, true}, Kind::xtest},
        {"wlroots", {true, true, false, true}, Kind::virtualKeyboard},
        {"KWin granting fake input", {true, false, true, true}, Kind::fakeInput},
        {"KWin refusing fake input", {true, false, false, true}, Kind::remoteDesktopPortal},
        {"GNOME", {true, false, false, true}, Kind::remoteDesktopPortal},
        {"a compositor with none of them", {true, false, false, false}, Kind::xtest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaylandKeyboardChoice::choose(c.offered), c.kind) << c.what;
}

TEST_F(RemoteDesktopPortalTest, TheChoiceTakesThePortalWhereTheCompositorHasNoKeyboardOfItsOwn)
{
    // The choice asks the portal with a bounded blocking call: the fake answers from a
    // thread of its own.
    QThread portalThread;
    // Started before the first blocking call, which would otherwise wait forever for a thread that
    // handles no events.
    portalThread.start();
    QObject inThread;
    // Serves only as an address: invokeMethod runs a function in the thread its context object
    // lives in.
    inThread.moveToThread(&portalThread);
    FakeRemoteDesktopPortal* fake = nullptr;
    bool joined = false;
    QMetaObject::invokeMethod(
        &inThread,
        [&] {
            // Created inside the thread, so the fake belongs to it and can answer while the test's
            // own thread is blocked.
            fake = new FakeRemoteDesktopPortal(bus.address());
            joined = fake->join();
        },
        Qt::BlockingQueuedConnection);
    // Set up before the first check, so an early return also cleans up. The fake is deleted in its
    // own thread while that still handles events; only then is the thread stopped, because
    // destroying a running QThread aborts the process.
    const auto stopPortal = qScopeGuard([&] {
        QMetaObject::invokeMethod(
            &inThread, [&] { delete fake; }, Qt::BlockingQueuedConnection);
        portalThread.quit();
        portalThread.wait();
    });
    ASSERT_TRUE(joined);

    MemoryTokens tokens;
    QTemporaryDir noCompositor;
    WaylandKeyboardChoice::Session session;
    session.waylandSession = true;
    // No socket exists at this path, so the session counts as Wayland but no compositor offers a
    // keyboard, and the portal decides the outcome.
    session.waylandSocket = noCompositor.filePath(QStringLiteral("wayland-none")).toUtf8();
    session.busAddress = bus.address();
    session.applicationName = QStringLiteral("ZerbKorvel");
    struct Case {
        const char* what;
        // A bit mask in which 1 is the keyboard: 7 & 1 is 1, so the portal is taken, while 2 & 1
        // is 0 and the choice falls back to xtest.
        unsigned devices;
        WaylandKeyboardChoice::Kind kind;
    } cases[] = {
        {"a portal with a keyboard", 7, WaylandKeyboardChoice::Kind::remoteDesktopPortal},
        {"a portal without one", 2, WaylandKeyboardChoice::Kind::xtest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in the fake's own thread, and blocking, so the new value is in place before the
        // choice asks for it.
        QMetaObject::invokeMethod(
            &inThread, [&] { fake->availableDevices = c.devices; }, Qt::BlockingQueuedConnection);
        WaylandKeyboardChoice::Choice choice = WaylandKeyboardChoice::make(session, {}, tokens.store());
        EXPECT_EQ(choice.kind, c.kind);
        // For xtest the choice carries no keyboard object, only the kind.
        EXPECT_EQ(bool(choice.keyboard), c.kind != WaylandKeyboardChoice::Kind::xtest);
        if (c.kind != WaylandKeyboardChoice::Kind::remoteDesktopPortal)
            continue;
        auto* portal = qobject_cast<RemoteDesktopPortal*>(choice.portal.get());
        ASSERT_TRUE(portal);
        // The choice returns before the session has been granted, so a working start still has to
        // be waited for.
        ASSERT_TRUE(waitForState(*portal, State::ready));
    }
}
