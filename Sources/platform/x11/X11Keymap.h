#pragma once

#include "platform/VirtualKeyCode.h"

#include <QHash>
#include <QList>
#include <QMultiHash>

#include <optional>

typedef struct _XDisplay Display;

// X key codes (8..255) live in a space of their own; the numbers collide with the
// model's virtual key codes.
enum class X11KeyCode : quint8 {};

constexpr quint8 raw(X11KeyCode code)
{
    return static_cast<quint8>(code);
}

// The keyboard's map as XKB gives it: which X key code is which of the model's keys (by
// its symbol in the first group, else by its position), and which modifier bits the
// Super, Alt and Num Lock keys set. Read on the thread that owns the display.
class X11Keymap {
public:
    X11Keymap();

    // Reads the keys and the modifier bits afresh.
    void read(Display* display);
    // Forgets the keys; the modifier bits stay until the next read.
    void clearKeys();
    // The same keys under the same modifier bits.
    bool sameAs(const X11Keymap& other) const;

    const QHash<quint8, VirtualKeyCode>& virtualByX11() const { return m_virtualByX11; }
    QList<X11KeyCode> x11KeyCodes(VirtualKeyCode code) const { return m_x11ByVirtual.values(rawKeyCode(code)); }

    // The X modifier bits of KeyEventSource's modifier flags.
    unsigned int maskFor(int requiredModifiers) const;
    // The Caps Lock and Num Lock states a grab is taken in besides the one it names.
    const QList<unsigned int>& lockVariants() const { return m_lockVariants; }
    // The modifier bits whose combinations a key grabbed state by state is taken in.
    const QList<unsigned int>& enumerableBits() const { return m_enumerableBits; }

private:
    void readKeys(Display* display);
    void readModifierMasks(Display* display);

    QHash<quint8, VirtualKeyCode> m_virtualByX11;
    QMultiHash<quint16, X11KeyCode> m_x11ByVirtual;
    QHash<unsigned long, quint8> m_codeBySym; // by KeySym
    unsigned int m_commandMask, m_optionMask, m_numLockMask;
    QList<unsigned int> m_lockVariants;
    QList<unsigned int> m_enumerableBits;
};
