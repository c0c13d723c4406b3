/*
 * Types key chords through a RemoteDesktopPortal session, which it asks for on construction.
 * Before each chord the portal's state is turned into either a go-ahead or a reason to show the
 * user, and a lost session is asked for anew at that moment. The portal is held by reference and
 * must outlive this object.
 */
#include "platform/portal/RemoteDesktopPortalKeyboard.h"

#include "platform/portal/RemoteDesktopPortal.h"

#include <utility>

const QString RemoteDesktopPortalKeyboard::notYetAllowed =
    QStringLiteral("the desktop has not yet allowed the app to type: answer its question");
const QString RemoteDesktopPortalKeyboard::refused = QStringLiteral("the desktop did not allow the app to type");
const QString RemoteDesktopPortalKeyboard::gone = QStringLiteral("the desktop's remote control service is gone");

RemoteDesktopPortalKeyboard::RemoteDesktopPortalKeyboard(RemoteDesktopPortal& portal,
                                                         std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                                         FocusSource focus, QObject* parent)
    : WaylandKeyboardBase(std::move(keymap), std::move(focus), parent), m_portal(portal)
{
    m_portal.start();
}

// Not a pure query: in idle or gone it also starts a session. That call still returns gone; the
// next one returns notYetAllowed while the portal is starting, and nullopt once it is ready.
std::optional<QString> RemoteDesktopPortalKeyboard::unavailableReason()
{
    switch (m_portal.state()) {
    case RemoteDesktopPortal::State::ready:
        return std::nullopt;
    case RemoteDesktopPortal::State::starting:
        return notYetAllowed;
    case RemoteDesktopPortal::State::refused:
        return refused;
    case RemoteDesktopPortal::State::idle:
    case RemoteDesktopPortal::State::gone:
        // A session of its own again for the next paste (with a kept permission, without
        // asking).
        m_portal.start();
        return gone;
    }
    return gone;
}

Status RemoteDesktopPortalKeyboard::sendChord(const WaylandKeyboardKeymap::Chord& chord)
{
    if (const std::optional<QString> reason = unavailableReason())
        return Status::failure(*reason);
    // The compositor follows the modifier keys itself, as for a keyboard of its own.
    for (quint32 modifier : chord.modifiers)
        m_portal.sendKeycode(modifier, true);
    m_portal.sendKeycode(chord.key, true);
    m_portal.sendKeycode(chord.key, false);
    // Released in reverse order: Ctrl+Shift+V goes out as Ctrl, Shift and V down, then V, Shift
    // and Ctrl up.
    for (auto it = chord.modifiers.crbegin(); it != chord.modifiers.crend(); ++it)
        m_portal.sendKeycode(*it, false);
    // Success means the keys were queued. A key refused later shows up only in the portal's state,
    // so the next chord reports it.
    return Status::success();
}
