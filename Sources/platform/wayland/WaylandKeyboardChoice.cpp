/*
 * Finds a way to send synthetic keys by trying the candidates in order of preference. make()
 * creates the virtual keyboard or the fake input for real and counts it as offered only if that
 * worked; the portal is merely asked for its device types. choose() then turns the collected
 * answers into a kind. The attempts share one deadline and the session's keymap, which is carried
 * between them as text. When the result is XTest, Choice::keyboard stays null.
 */
#include "platform/wayland/WaylandKeyboardChoice.h"

#include "platform/Logging.h"
#include "platform/portal/RemoteDesktopPortal.h"
#include "platform/portal/RemoteDesktopPortalKeyboard.h"
#include "platform/wayland/KdeFakeInputKeyboard.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "platform/xdg/DisplayPlatformChoice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcessEnvironment>

namespace WaylandKeyboardChoice {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the portal offers a keyboard; a bounded call. A portal that lists the
// interface may still not work (its backend belongs to another desktop): that shows
// when the session starts.
bool portalOffersKeyboard(const QDBusConnection& bus, Clock::time_point deadline)
{
    // Gives false for a missing bus, an error reply or a timeout alike, so the caller simply moves
    // on to XTest.
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QLatin1String(RemoteDesktopPortal::serviceName), QLatin1String(RemoteDesktopPortal::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(RemoteDesktopPortal::interfaceName) << QStringLiteral("AvailableDeviceTypes");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Earlier attempts may have used up the time, so the call gets at least 100 ms: 30 ms left
    // becomes 100, 400 stays 400. The floor also keeps out a negative timeout, which D-Bus would
    // take as its long default.
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(std::max<long long>(left, 100)));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The property is a set of bits, one for each kind of device, so the keyboard's bit is tested
    // rather than the whole value compared.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() &
           RemoteDesktopPortal::keyboardDevice;
}

} // namespace

// The order of the tests is the order of preference. make() stops trying after the first success,
// so a false field can also mean that the candidate was never tried.
Kind choose(const Offered& offered)
{
    if (!offered.waylandSession)
        return Kind::xtest;
    if (offered.virtualKeyboard)
        return Kind::virtualKeyboard;
    if (offered.fakeInput)
        return Kind::fakeInput;
    if (offered.remoteDesktopKeyboard)
        return Kind::remoteDesktopPortal;
    return Kind::xtest;
}

// Sets only these two fields; the socket and bus address stay as Session declares them, and make()
// takes an empty bus address to mean the usual session bus.
Session Session::fromEnvironment(const QString& applicationName)
{
    Session session;
    session.waylandSession = DisplayPlatformChoice::isWaylandSession(QProcessEnvironment::systemEnvironment());
    session.applicationName = applicationName;
    return session;
}

const char* name(Kind kind)
{
    switch (kind) {
    case Kind::virtualKeyboard:
        return "the compositor's virtual keyboard";
    case Kind::fakeInput:
        return "KWin's fake input";
    case Kind::remoteDesktopPortal:
        return "the RemoteDesktop portal";
    case Kind::xtest:
        return "XTest";
    }
    // Reached only by a value outside the enumeration; the log line in make() needs a string in
    // any case.
    return "?";
}

Choice make(const Session& session, WaylandKeyboardBase::FocusSource focus, RemoteDesktopPortalTokenStore tokens)
{
    Choice choice;
    Offered offered;
    offered.waylandSession = session.waylandSession;
    if (!offered.waylandSession)
        return choice;
    // One deadline for all attempts together, so a slow compositor leaves less time for the later
    // ones.
    const Clock::time_point deadline = Clock::now() + probeTimeout;

    // The keymap is the session's in every case: the virtual keyboard sends it, and the
    // others' keys are read with it.
    std::unique_ptr<WaylandDisplay> display = WaylandDisplay::connect(session.waylandSocket, deadline);
    std::unique_ptr<WaylandKeyboardKeymap> sessionKeymap = WaylandKeyboardKeymap::fromSession(display.get(), deadline);
    // Kept as text because the keymap object is moved into the first attempt; each later candidate
    // builds its own from this copy.
    const QByteArray keymapText = sessionKeymap ? sessionKeymap->text() : QByteArray();

    if (display && display->global("zwp_virtual_keyboard_manager_v1")) {
        // The focus source is copied here and for the fake input, as a later candidate may still
        // need it; only the portal, the last one, takes it by move.
        auto keyboard = WaylandVirtualKeyboard::create(std::move(display), std::move(sessionKeymap), focus, deadline);
        // The global being listed is not enough: a compositor can announce the interface and still
        // refuse this client, and the next candidate then gets its turn.
        offered.virtualKeyboard = bool(keyboard);
        if (keyboard)
            choice.keyboard = std::move(keyboard);
    }
    // A virtual keyboard refused takes its connection along (the compositor ends it).
    if (!choice.keyboard && !display)
        display = WaylandDisplay::connect(session.waylandSocket, deadline);
    // Runs on a fresh connection after a refusal, or on the first one when no virtual keyboard was
    // announced.
    if (!choice.keyboard && display && display->global("org_kde_kwin_fake_input")) {
        auto keyboard = KdeFakeInputKeyboard::create(std::move(display), WaylandKeyboardKeymap::fromText(keymapText),
                                                     focus, session.applicationName, deadline);
        offered.fakeInput = bool(keyboard);
        if (keyboard)
            choice.keyboard = std::move(keyboard);
    }
    const QDBusConnection bus =
        session.busAddress.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(session.busAddress, QStringLiteral("zk-remote-desktop"));
    if (!choice.keyboard)
        offered.remoteDesktopKeyboard = portalOffersKeyboard(bus, deadline);
    // The fields for the first two kinds are true only if a keyboard was made, so the kind chosen
    // agrees with choice.keyboard; for the portal it is still to be built below.
    choice.kind = choose(offered);
    if (choice.kind == Kind::remoteDesktopPortal) {
        auto keymap = WaylandKeyboardKeymap::fromText(keymapText);
        // Without a usable keymap from the session, one built from default names stands in. If
        // that fails too, the kind falls back to XTest, because the portal's keyboard cannot work
        // without a keymap.
        if (!keymap)
            keymap = WaylandKeyboardKeymap::fromNames({});
        if (keymap) {
            auto portal = std::make_unique<RemoteDesktopPortal>(bus, std::move(tokens));
            // The keyboard receives the portal by reference. Moving the pointer into choice
            // afterwards leaves the portal object at the same address, so the reference stays
            // valid as long as choice.portal keeps it.
            choice.keyboard =
                std::make_unique<RemoteDesktopPortalKeyboard>(*portal, std::move(keymap), std::move(focus));
            choice.portal = std::move(portal);
        } else {
            choice.kind = Kind::xtest;
        }
    }
    qCInfo(lcPlatform, "Synthetic keys go through %s", name(choice.kind));
    return choice;
}

} // namespace WaylandKeyboardChoice
