#pragma once

#include "platform/Result.h"
#include "platform/SyntheticKeyboard.h"
#include "platform/VirtualKeyCode.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

class WaylandDisplay;
struct xkb_context;
struct xkb_keymap;

// A whole keyboard description (xkbcommon) for keys sent to a Wayland compositor: where
// each model code and each key that matters by what it is (Control, Shift, Insert) sits
// as an evdev code, and which key types a character. The keys a compositor receives
// from a virtual keyboard are read with the keymap sent along; those it receives as bare
// codes (KDE's fake input, the RemoteDesktop portal) with its own, so there the keymap
// must be the session's.
class WaylandKeyboardKeymap {
public:
    // The layout names of an XKB rule set; an empty field takes xkbcommon's default
    // (which itself follows XKB_DEFAULT_RULES, _MODEL, _LAYOUT, _VARIANT, _OPTIONS).
    struct Names {
        QByteArray model, layout, variant, options;
    };

    // A keymap compiled from layout names; none when they name no layout xkbcommon knows.
    static std::unique_ptr<WaylandKeyboardKeymap> fromNames(const Names& names);
    // A keymap in the XKB text format, as a compositor sends it; none when it does not
    // compile.
    static std::unique_ptr<WaylandKeyboardKeymap> fromText(const QByteArray& text);
    // The layout the session has: the keymap the compositor gives its seat's keyboard,
    // else the system's keyboard settings (XKB_DEFAULT_*, else /etc/default/keyboard as
    // localed writes it), else xkbcommon's default layout. Waits at most until the
    // deadline for the compositor.
    static std::unique_ptr<WaylandKeyboardKeymap>
    fromSession(WaylandDisplay* display, std::chrono::steady_clock::time_point deadline,
                const QString& systemSettingsFile = defaultSystemSettings());
    // The names the system's keyboard settings give (XKBMODEL, XKBLAYOUT, ...), from the
    // shell-style file localed and Debian's keyboard-configuration keep; empty fields for
    // what it does not say or when it is missing.
    static Names systemSettings(const QString& path);
    static QString defaultSystemSettings();

    ~WaylandKeyboardKeymap();
    WaylandKeyboardKeymap(const WaylandKeyboardKeymap&) = delete;
    WaylandKeyboardKeymap& operator=(const WaylandKeyboardKeymap&) = delete;

    // The whole keymap in the XKB text format, without a terminating zero.
    QByteArray text() const;

    // The key that types the character without modifiers in the first layout group; the
    // lowest model code wins when several do.
    Result<VirtualKeyCode> keyCodeForCharacter(QChar character) const;
    // The evdev code of the key at a model code's place; none when the keymap has no key
    // there.
    std::optional<quint32> evdevCode(VirtualKeyCode key) const;

    // The keys of a chord as evdev codes: modifiers in the order pressed, then the key,
    // and the modifier mask (of this keymap) held while the key is down.
    struct Chord {
        QList<quint32> modifiers;
        quint32 key = 0;
        quint32 modifierMask = 0;
    };
    Result<Chord> pasteChord(PasteChord chord, VirtualKeyCode vKey) const;
    Result<Chord> plainKey(VirtualKeyCode key) const;

private:
    WaylandKeyboardKeymap(xkb_context* context, xkb_keymap* keymap);
    // The evdev code of the first key whose first level gives `symbol`.
    std::optional<quint32> evdevCodeForSymbol(quint32 symbol) const;
    quint32 modifierMask(const char* name) const;

    xkb_context* m_context;
    xkb_keymap* m_keymap;
};
