/*
 * Sends key presses to the X server through XTEST and works out which key and which paste shortcut
 * to use. One Xlib connection is opened on first use and kept, along with a description of the
 * keyboard that is read again after a change. A key is found by its physical position through that
 * description, or by its symbol, and sendChord() then presses and releases it inside its
 * modifiers. Questions about the focused window go over a separate short-lived XCB connection, so
 * they leave the kept connection and its events alone.
 */
#include "platform/x11/XTestKeyboard.h"

#include "platform/Logging.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11FocusedWindow.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/XkbKeyPositions.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

// Xlib's macro would shadow the platform layer's Status type.
#undef Status

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct XkbDeleter {
    // With True as the last argument Xlib frees the whole description and ignores the mask, so 0
    // is enough.
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using KeyboardDescription = std::unique_ptr<XkbDescRec, XkbDeleter>;

// The client map and the key names of the core keyboard.
KeyboardDescription readKeyboard(Display* dpy)
{
    KeyboardDescription xkb(XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd));
    if (!xkb)
        return nullptr;
    // Callers index names->keys without a check of their own, so a description without it is
    // refused here; the owner pointer frees the part already read.
    if (XkbGetNames(dpy, XkbKeyNamesMask, xkb.get()) != Success || !xkb->names || !xkb->names->keys)
        return nullptr;
    return xkb;
}

// The symbol a key gives in a group without modifiers (shift level 1), with the group
// brought into range the way the key's own group-wrap rule says.
KeySym levelOneSymbol(XkbDescPtr xkb, int keyCode, int group)
{
    const int groups = XkbKeyNumGroups(xkb, keyCode);
    if (groups <= 0)
        return NoSymbol;
    if (group >= groups) {
        const unsigned char info = XkbKeyGroupInfo(xkb, keyCode);
        // With group 2 on a key that has groups 0 and 1, clamping gives 1 and wrapping gives 2 % 2
        // = 0. A redirect names its group itself, and falls back to 0 if the key doesn't have that
        // one.
        switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            group = groups - 1;
            break;
        case XkbRedirectIntoRange:
            group = XkbOutOfRangeGroupNumber(info) < groups ? XkbOutOfRangeGroupNumber(info) : 0;
            break;
        default:
            group %= groups;
            break;
        }
    }
    return XkbKeySymEntry(xkb, keyCode, 0, group);
}

// Goes by the name of the key's place, not by what the key types, so the active layout doesn't
// matter. The first match wins.
std::optional<KeyCode> x11KeyCode(XkbDescPtr xkb, VirtualKeyCode key)
{
    // The counter is an int because the highest key code may be 255: a KeyCode would wrap to 0 and
    // the loop would not end.
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (XkbKeyPositions::virtualKeyCode(xkb->names->keys[code].name) == key)
            return KeyCode(code);
    }
    return std::nullopt;
}

std::optional<KeyCode> modifierKeyCode(Display* dpy, KeySym left, KeySym right)
{
    // XKeysymToKeycode returns 0 for a symbol that no key has, and 0 is never a valid key code.
    if (KeyCode code = XKeysymToKeycode(dpy, left))
        return code;
    if (KeyCode code = XKeysymToKeycode(dpy, right))
        return code;
    return std::nullopt;
}

} // namespace

XTestKeyboard::XTestKeyboard(QByteArray displayName, QObject* parent)
    : SyntheticKeyboard(parent), m_displayName(std::move(displayName))
{
}

XTestKeyboard::~XTestKeyboard()
{
    // The description is memory of its own that closing the display doesn't free.
    forgetKeyboardDescription();
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

void* XTestKeyboard::display()
{
    // The member is set only once XTEST is confirmed, so a display returned from here can send
    // keys. After a failure it stays null, and the next call tries again.
    if (!m_display) {
        Display* dpy = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (!dpy)
            return nullptr;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
            qCWarning(lcPlatform, "The X server has no XTEST extension; synthetic keys are unavailable");
            XCloseDisplay(dpy);
            return nullptr;
        }
        m_display = dpy;
        // Told of every change of the layout, the key names and a new keyboard, so the
        // description read once stays right.
        int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        int xkbEvent = 0;
        constexpr unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
        // The event base is stored only if the change notices were really selected.
        // keyboardDescription() takes a negative base to mean that no notices will come.
        if (XkbQueryExtension(dpy, &opcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor) &&
            XkbSelectEvents(dpy, XkbUseCoreKbd, changes, changes))
            m_xkbEventBase = xkbEvent;
    }
    return m_display;
}

// The description stays owned by this object. A later call may free it after a change, so callers
// should fetch it again rather than keep the pointer.
void* XTestKeyboard::keyboardDescription()
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return nullptr;
    // Events read so far, with every reply before this call, say whether the keyboard
    // changed; nothing else is selected on this connection.
    bool changed = false;
    // XPending also takes in what has arrived on the connection but doesn't wait for more, so this
    // loop can't hang on a quiet server.
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        // XKB events share a single event type, so this one comparison covers the three kinds of
        // change selected in display().
        changed = changed || event.type == m_xkbEventBase;
    }
    // Without change notices a stored description could be out of date unnoticed, so it is read
    // afresh on each call.
    if (changed || m_xkbEventBase < 0)
        forgetKeyboardDescription();
    if (!m_keyboard)
        m_keyboard = readKeyboard(dpy).release();
    return m_keyboard;
}

void XTestKeyboard::forgetKeyboardDescription()
{
    // The temporary owner frees the description at the end of the statement. The member is already
    // null by then, so a second call frees nothing.
    KeyboardDescription(static_cast<XkbDescPtr>(std::exchange(m_keyboard, nullptr)));
}

Result<VirtualKeyCode> XTestKeyboard::keyCodeForCharacter(QChar character)
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return Result<VirtualKeyCode>::failure(QStringLiteral("The X display cannot be reached"));
    // The state first: its reply comes after the notice of any change made before it.
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return Result<VirtualKeyCode>::failure(QStringLiteral("The keyboard layout cannot be read"));
    auto* xkb = static_cast<XkbDescPtr>(keyboardDescription());
    if (!xkb)
        return Result<VirtualKeyCode>::failure(QStringLiteral("The keyboard layout cannot be read"));

    // Only unshifted symbols are compared, so a capital is looked up as its small letter: 'V'
    // finds the key that types 'v'.
    const char32_t target = character.toLower().unicode();
    std::optional<VirtualKeyCode> best;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const std::optional<VirtualKeyCode> key = XkbKeyPositions::virtualKeyCode(xkb->names->keys[code].name);
        // When several keys type the character, the lowest model code wins, whatever order the
        // keys come in: after 9 is found, 12 is skipped, but 7 would still be tried.
        if (!key || (best && rawKeyCode(*key) >= rawKeyCode(*best)))
            continue;
        const KeySym symbol = levelOneSymbol(xkb, code, state.group);
        if (symbol != NoSymbol && xkb_keysym_to_utf32(xkb_keysym_t(symbol)) == target)
            best = key;
    }
    if (!best)
        return Result<VirtualKeyCode>::failure(QStringLiteral("No key types the character in the current layout"));
    return *best;
}

PasteChord XTestKeyboard::pasteChordForFocusedWindow()
{
    const QStringList names = focusedWindowClass();
    // focusedWindowClass() gives either two names or none; with none, Control+V is the default.
    if (names.size() != 2)
        return PasteChord::controlV;
    return pasteChordForWindowClass(names[0], names[1]);
}

Status XTestKeyboard::sendPasteChord(PasteChord chord, VirtualKeyCode vKey)
{
    switch (chord) {
    case PasteChord::controlV:
        return sendChord({XK_Control_L}, vKey, NoSymbol);
    case PasteChord::controlShiftV:
        return sendChord({XK_Control_L, XK_Shift_L}, vKey, NoSymbol);
    // Both values press the same keys. Insert is looked up by its symbol, so `vKey` isn't used
    // here.
    case PasteChord::shiftInsert:
    case PasteChord::shiftInsertClipboard:
        return sendChord({XK_Shift_L}, std::nullopt, XK_Insert);
    }
    return Status::failure(QStringLiteral("Unknown paste chord"));
}

Status XTestKeyboard::sendKey(VirtualKeyCode key)
{
    return sendChord({}, key, NoSymbol);
}

// The key and the modifiers are all resolved before the first event goes out, so a missing key
// ends in a failure with nothing left pressed.
Status XTestKeyboard::sendChord(const QList<unsigned long>& modifierSymbols, std::optional<VirtualKeyCode> key,
                                unsigned long keySymbol)
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return Status::failure(QStringLiteral("The X display cannot be reached"));

    // Model codes are placed by position; keys that only matter by what they are (the
    // modifiers, Insert) by their symbol.
    std::optional<KeyCode> code;
    if (key) {
        auto* xkb = static_cast<XkbDescPtr>(keyboardDescription());
        if (!xkb)
            return Status::failure(QStringLiteral("The keyboard layout cannot be read"));
        code = x11KeyCode(xkb, *key);
        if (!code)
            return Status::failure(QStringLiteral("Key %1 has no place on this keyboard").arg(rawKeyCode(*key)));
    } else if (KeyCode symbolCode = XKeysymToKeycode(dpy, KeySym(keySymbol))) {
        code = symbolCode;
    } else {
        return Status::failure(
            QStringLiteral("The keyboard has no %1 key").arg(QString::fromLatin1(XKeysymToString(KeySym(keySymbol)))));
    }

    QList<KeyCode> modifiers;
    for (const unsigned long symbol : modifierSymbols) {
        // The left-hand key, or the right-hand one on a keyboard without it.
        const KeySym right = symbol == XK_Control_L ? XK_Control_R : XK_Shift_R;
        const std::optional<KeyCode> modifier = modifierKeyCode(dpy, KeySym(symbol), right);
        if (!modifier)
            return Status::failure(
                QStringLiteral("The keyboard has no %1 key")
                    .arg(symbol == XK_Control_L ? QStringLiteral("Control") : QStringLiteral("Shift")));
        modifiers.append(*modifier);
    }

    X11ErrorTrap trap(dpy);
    bool sent = true;
    // The call stands before `&& sent` so that it runs even after an earlier failure. The other
    // way round, one failed press would skip the releases and leave keys held down.
    for (KeyCode modifier : modifiers)
        sent = XTestFakeKeyEvent(dpy, modifier, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(dpy, *code, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(dpy, *code, False, CurrentTime) && sent;
    // Modifiers are released in reverse. Control+Shift+V runs Control down, Shift down, V down, V
    // up, Shift up, Control up, so both are held for the whole key press.
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        sent = XTestFakeKeyEvent(dpy, *it, False, CurrentTime) && sent;
    // The return values tell only whether Xlib took the requests. A refusal by the server arrives
    // later as an X error, which is what the trap is asked about.
    if (trap.failed() || !sent)
        return Status::failure(QStringLiteral("The X server refused the synthetic key events"));
    return Status::success();
}

std::optional<FocusedWindow> XTestKeyboard::focusedWindow()
{
    // A connection of its own with a deadline: the paste asks on the main thread, and a
    // server that stalls must not hold it.
    const XcbConnection::Clock::time_point deadline =
        XcbConnection::Clock::now() + std::chrono::milliseconds(focusLookupMs);
    XcbConnection c(m_displayName, deadline);
    if (!c.ok())
        return std::nullopt;
    const std::optional<xcb_window_t> window = X11FocusedWindow::keyboardWindow(c, deadline);
    if (!window)
        return std::nullopt;
    const std::optional<X11FocusedWindow::Classed> classed = X11FocusedWindow::classedWindow(c, *window, deadline);
    // A focused window without a class is still reported by its id, with empty names and process
    // id 0; focusedWindowClass() treats that as no class.
    if (!classed)
        return FocusedWindow{quint32(*window), {}, {}, 0};
    return FocusedWindow{quint32(classed->window), classed->windowClass.instance, classed->windowClass.name,
                         qint64(classed->processID)};
}

QStringList XTestKeyboard::focusedWindowClass()
{
    const std::optional<FocusedWindow> focused = focusedWindow();
    if (!focused || focused->className.isEmpty())
        return {};
    return {focused->instanceName, focused->className};
}

PasteChord XTestKeyboard::pasteChordForWindowClass(const QString& instanceName, const QString& className)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::pasteChordForWindowClass(instanceName, className);
}
