/*
 * Types key chords through a virtual keyboard made on the compositor's seat. create hands the
 * connection to connectKeyboard, which binds the globals, uploads the keymap and confirms both
 * with a round trip; only then is the object given out. After that sendChord turns a chord into
 * key events and modifier states and waits for the compositor to process them. The protocol
 * objects live on the owned display, so they are destroyed before it.
 */
#include "platform/wayland/WaylandVirtualKeyboard.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDisplay.h"

#include <wayland-client.h>
#include <wayland-virtual-keyboard-unstable-v1-client-protocol.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace {

// The keymap as the protocol takes it: a file that the compositor maps, zero-terminated.
int keymapFile(const QByteArray& text)
{
    // Sealing has to be allowed at creation, or the seals added below would be refused. The caller
    // owns the returned descriptor and closes it.
    const int fd = ::memfd_create("zerbkorvel-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const QByteArray bytes = text + '\0';
    qsizetype written = 0;
    // A write may take only part of the bytes, so it goes on from where the last one ended.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    // The compositor maps what it was given; nobody changes it under it.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// Event times are 32 bits wide in the protocol, so this wraps about every 49.7 days; only
// differences between values mean anything.
quint32 milliseconds()
{
    return quint32(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

WaylandVirtualKeyboard::WaylandVirtualKeyboard(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus,
                                               QObject* parent)
    : WaylandKeyboardBase(std::move(keymap), std::move(focus), parent)
{
}

std::unique_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::create(std::unique_ptr<WaylandDisplay> display,
                                                                       std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                                                       FocusSource focus, Clock::time_point deadline,
                                                                       QObject* parent)
{
    // The display was passed by value, so it is given up even when this returns none.
    if (!display || !keymap || !display->ok() || !display->global("zwp_virtual_keyboard_manager_v1"))
        return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<WaylandVirtualKeyboard> out(
        new WaylandVirtualKeyboard(std::move(keymap), std::move(focus), parent));
    // On failure the destructor clears up whatever part was set up, since disconnectKeyboard skips
    // what is still null.
    if (!out->connectKeyboard(std::move(display), deadline))
        return nullptr;
    return out;
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard()
{
    disconnectKeyboard();
}

bool WaylandVirtualKeyboard::connectKeyboard(std::unique_ptr<WaylandDisplay> display, Clock::time_point deadline)
{
    // Stored before anything can fail, so the connection outlives the objects bound on it on every
    // path out.
    m_display = std::move(display);
    m_seat = static_cast<wl_seat*>(m_display->bind(&wl_seat_interface, 1));
    m_manager =
        static_cast<zwp_virtual_keyboard_manager_v1*>(m_display->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!m_seat || !m_manager)
        return false;
    const int fd = keymapFile(keymap().text());
    if (fd < 0) {
        qCWarning(lcPlatform, "The keymap for the virtual keyboard cannot be written: %s", std::strerror(errno));
        return false;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    // The size counts the terminating zero that keymapFile appended: a text of 50000 bytes is
    // announced as 50001. libwayland duplicates the descriptor when it queues the request, so ours
    // can be closed right after.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   quint32(keymap().text().size() + 1));
    ::close(fd);
    // A compositor that refuses the keyboard says so with an error, which ends the
    // connection: it is known once the round trip is answered.
    if (!m_display->roundtrip(deadline) || !m_display->ok()) {
        qCWarning(lcPlatform, "The compositor refused a virtual keyboard, or did not answer in time");
        return false;
    }
    // Nothing comes back on this connection but the compositor's own notices; they are
    // read as they come, so its socket never fills.
    m_display->watchFromEventLoop();
    return true;
}

// Goes in reverse order of creation and drops the connection last, because each destroy call still
// uses it. The pointers are cleared, so a second call does nothing.
void WaylandVirtualKeyboard::disconnectKeyboard()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_keyboard = nullptr;
    m_manager = nullptr;
    m_seat = nullptr;
    m_display.reset();
}

void WaylandVirtualKeyboard::sendModifiers(quint32 depressed)
{
    // The zeros are the latched modifiers, the locked modifiers and the layout group: no lock
    // applies to these keys, and they are read in the keymap's first group.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

std::optional<QString> WaylandVirtualKeyboard::unavailableReason()
{
    if (!m_display || !m_keyboard || !m_display->ok())
        return connectionGone;
    return std::nullopt;
}

Status WaylandVirtualKeyboard::sendChord(const WaylandKeyboardKeymap::Chord& chord)
{
    if (!m_display || !m_keyboard || !m_display->ok())
        return Status::failure(connectionGone);
    // One time serves the whole chord; the order of the requests is what tells press from release.
    const quint32 time = milliseconds();
    for (quint32 modifier : chord.modifiers)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, modifier, WL_KEYBOARD_KEY_STATE_PRESSED);
    // The compositor passes on the modifier state it is told, not one it works out from
    // the keys: it is said with the keys.
    if (!chord.modifiers.isEmpty())
        sendModifiers(chord.modifierMask);
    zwp_virtual_keyboard_v1_key(m_keyboard, time, chord.key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(m_keyboard, time, chord.key, WL_KEYBOARD_KEY_STATE_RELEASED);
    // Modifiers come up in reverse: Ctrl, Shift and V go Ctrl down, Shift down, V down, V up,
    // Shift up, Ctrl up.
    for (auto it = chord.modifiers.crbegin(); it != chord.modifiers.crend(); ++it)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
    // Without this the compositor would go on treating the modifiers as held after their keys are
    // up.
    if (!chord.modifiers.isEmpty())
        sendModifiers(0);
    // Requests wait in the client's buffer until flushed, and the answer shows that the compositor
    // has handled them, not that the focused program has acted on them. A timeout does not take
    // the keys back: they may still arrive after the failure is returned.
    if (!m_display->roundtrip(Clock::now() + sendTimeout))
        return Status::failure(QStringLiteral("The Wayland compositor did not take the keys in time"));
    return Status::success();
}
