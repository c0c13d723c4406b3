#pragma once

#include "platform/SyntheticKeyboard.h"
#include "platform/portal/RemoteDesktopPortalTokenStore.h"
#include "platform/wayland/WaylandKeyboardBase.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

// Which synthetic keyboard the app types with, chosen once at start by what the session
// offers: in a Wayland session the compositor's virtual keyboard where it offers one
// (wlroots), else KWin's fake input where KWin grants it to the program, else the
// RemoteDesktop portal where it offers a keyboard; else (and outside Wayland) XTest,
// whose keys reach X11 windows only (XWayland's in a Wayland session).
namespace WaylandKeyboardChoice {

enum class Kind { virtualKeyboard, fakeInput, remoteDesktopPortal, xtest };

struct Offered {
    bool waylandSession = false;
    bool virtualKeyboard = false;       // made, with its keymap taken
    bool fakeInput = false;             // bound and authenticated without KWin ending the connection
    bool remoteDesktopKeyboard = false; // the portal lists a keyboard among its devices
};

// Pure: the first means offered, in the order above.
Kind choose(const Offered& offered);

struct Choice {
    Kind kind = Kind::xtest;
    std::unique_ptr<QObject> portal;             // the portal's session (a RemoteDesktopPortal)
    std::unique_ptr<SyntheticKeyboard> keyboard; // null: XTest, which the caller has
};

struct Session {
    bool waylandSession = false;
    QByteArray waylandSocket; // empty: $WAYLAND_DISPLAY
    QString busAddress;       // empty: the session bus
    QString applicationName;
    static Session fromEnvironment(const QString& applicationName);
};

// The longest the whole choice waits on the compositor and on the portal.
constexpr std::chrono::milliseconds probeTimeout{1500};

// Tries each means in turn and keeps the first that works. `focus` names the focused
// window for the paste chord; `tokens` keep the portal's restore token.
Choice make(const Session& session, WaylandKeyboardBase::FocusSource focus, RemoteDesktopPortalTokenStore tokens);

const char* name(Kind kind);

} // namespace WaylandKeyboardChoice
