/*
 * Types key chords into the focused window through KWin's fake-input protocol. create() finishes
 * the whole handshake before it hands out an object: it checks the offered version, binds the
 * interface, names the program and waits for the compositor's answer, and only then moves the
 * display into the object. Afterwards sendChord() sends the presses and releases of one chord and
 * waits until they are taken; it and unavailableReason() first check that the connection still
 * stands.
 */
#include "platform/wayland/KdeFakeInputKeyboard.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDisplay.h"

#include <wayland-client.h>
#include <wayland-fake-input-client-protocol.h>

#include <utility>

namespace {

// The version that added keyboard keys.
constexpr quint32 keyboardVersion = 4;

} // namespace

KdeFakeInputKeyboard::KdeFakeInputKeyboard(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus,
                                           QObject* parent)
    : WaylandKeyboardBase(std::move(keymap), std::move(focus), parent)
{
}

std::unique_ptr<KdeFakeInputKeyboard> KdeFakeInputKeyboard::create(std::unique_ptr<WaylandDisplay> display,
                                                                   std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                                                   FocusSource focus, const QString& applicationName,
                                                                   Clock::time_point deadline, QObject* parent)
{
    if (!display || !keymap || !display->ok())
        return nullptr;
    const std::optional<WaylandDisplay::Global> global = display->global("org_kde_kwin_fake_input");
    if (!global)
        return nullptr;
    // Version 3 is turned away here; a higher one than 4 is accepted but bound as 4 below, so the
    // requests used are those of version 4.
    if (global->version < keyboardVersion) {
        qCInfo(lcPlatform, "KWin's fake input is version %u, without keyboard keys", global->version);
        return nullptr;
    }
    std::unique_ptr<KdeFakeInputKeyboard> out(new KdeFakeInputKeyboard(std::move(keymap), std::move(focus), parent));
    out->m_input =
        static_cast<org_kde_kwin_fake_input*>(display->bind(&org_kde_kwin_fake_input_interface, keyboardVersion));
    if (!out->m_input)
        return nullptr;
    org_kde_kwin_fake_input_authenticate(out->m_input, applicationName.toUtf8().constData(),
                                         "Pastes dictated text into the window you are typing in");
    // A compositor that refuses the program ends the connection with an error, known once
    // the round trip is answered.
    if (!display->roundtrip(deadline) || !display->ok()) {
        qCWarning(lcPlatform, "KWin refused its fake input, or did not answer in time");
        // The exchange leaves m_input null, so the destructor of the half-made object, which runs
        // on return, does not destroy the proxy a second time.
        org_kde_kwin_fake_input_destroy(std::exchange(out->m_input, nullptr));
        return nullptr;
    }
    display->watchFromEventLoop();
    out->m_display = std::move(display);
    return out;
}

KdeFakeInputKeyboard::~KdeFakeInputKeyboard()
{
    // Members are destroyed after this body, so the connection in m_display still exists while its
    // proxy is destroyed.
    if (m_input)
        org_kde_kwin_fake_input_destroy(m_input);
}

std::optional<QString> KdeFakeInputKeyboard::unavailableReason()
{
    if (!m_display || !m_display->ok())
        return connectionGone;
    return std::nullopt;
}

Status KdeFakeInputKeyboard::sendChord(const WaylandKeyboardKeymap::Chord& chord)
{
    if (!m_display || !m_display->ok())
        return Status::failure(connectionGone);
    // KWin follows the modifier keys itself, as for a keyboard of its own.
    for (quint32 modifier : chord.modifiers)
        org_kde_kwin_fake_input_keyboard_key(m_input, modifier, WL_KEYBOARD_KEY_STATE_PRESSED);
    // For the modifiers Ctrl and Shift with the key V the order is Ctrl down, Shift down, V down,
    // V up, Shift up, Ctrl up: V is struck with both held, and nothing stays pressed.
    org_kde_kwin_fake_input_keyboard_key(m_input, chord.key, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(m_input, chord.key, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (auto it = chord.modifiers.crbegin(); it != chord.modifiers.crend(); ++it)
        org_kde_kwin_fake_input_keyboard_key(m_input, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
    // The answer to the round trip shows that the compositor has handled the requests before it. A
    // failure after 500 ms does not prove that nothing was typed: the keys may already be with the
    // compositor, so sending again could type them twice.
    if (!m_display->roundtrip(Clock::now() + sendTimeout))
        return Status::failure(QStringLiteral("KWin did not take the keys in time"));
    return Status::success();
}
