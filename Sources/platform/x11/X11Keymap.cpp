/*
 * Builds the two-way table between X key codes and virtual key codes, and works out which modifier
 * bits Super, Alt and Num Lock set on this keyboard. read fills the keys first, because the
 * modifier step finds its keys through the symbols gathered there. From the Num Lock bit it then
 * derives the two lists by which a key is grabbed state by state.
 */
#include "platform/x11/X11Keymap.h"

#include "platform/KeyEventSource.h"
#include "platform/KeySymbolTable.h"
#include "platform/x11/XkbKeyPositions.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's Status macro would hide ours.
#undef Status

#include <tuple>

X11Keymap::X11Keymap() : m_commandMask(Mod4Mask), m_optionMask(Mod1Mask), m_numLockMask(Mod2Mask) {}

void X11Keymap::read(Display* display)
{
    readKeys(display);
    readModifierMasks(display);
}

void X11Keymap::clearKeys()
{
    m_virtualByX11.clear();
    m_x11ByVirtual.clear();
    m_codeBySym.clear();
}

// The reverse table follows from m_virtualByX11, and the symbol table matters only through the
// masks, so neither is compared.
bool X11Keymap::sameAs(const X11Keymap& other) const
{
    return m_virtualByX11 == other.m_virtualByX11 &&
           std::tuple(m_commandMask, m_optionMask, m_numLockMask) ==
               std::tuple(other.m_commandMask, other.m_optionMask, other.m_numLockMask);
}

void X11Keymap::readKeys(Display* display)
{
    clearKeys();
    // Asked of the server afresh: Xlib's own copy of the map lags behind a change.
    XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    // If the names cannot be read they are dropped, and the null test in the loop then skips the
    // lookup by position.
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) != Success && xkb->names) {
        XkbFreeNames(xkb, XkbKeyNamesMask, True);
    }
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        // The symbol is the unshifted one of the first group. When several codes carry the same
        // symbol, the lowest code keeps it in m_codeBySym.
        const KeySym sym = XkbKeyNumGroups(xkb, code) > 0 ? XkbKeySymEntry(xkb, code, 0, 0) : NoSymbol;
        if (sym != NoSymbol && !m_codeBySym.contains(sym))
            m_codeBySym.insert(sym, quint8(code));
        std::optional<VirtualKeyCode> v = KeySymbolTable::virtualKeyCode(quint32(sym));
        if (!v && xkb->names && xkb->names->keys)
            v = XkbKeyPositions::virtualKeyCode(xkb->names->keys[code].name);
        if (v) {
            m_virtualByX11.insert(quint8(code), *v);
            m_x11ByVirtual.insert(rawKeyCode(*v), X11KeyCode(code));
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
}

void X11Keymap::readModifierMasks(Display* display)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    auto maskOf = [this, map](KeySym sym) -> unsigned int {
        const quint8 code = m_codeBySym.value(sym, 0);
        // Unused slots of the modifier map hold code 0, so a symbol without a key must stop here
        // or it would match them.
        if (!code || !map)
            return 0;
        unsigned int mask = 0;
        // The map has eight rows of max_keypermod codes, Shift first: a code found in row 6 gives
        // 1 << 6 = 64, which is Mod4Mask.
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[mod * map->max_keypermod + i] == code)
                    mask |= 1u << mod;
            }
        }
        return mask;
    };
    m_commandMask = maskOf(XK_Super_L) ? maskOf(XK_Super_L) : Mod4Mask;
    m_optionMask = maskOf(XK_Alt_L) ? maskOf(XK_Alt_L) : Mod1Mask;
    // No fallback here: without a Num Lock key the mask is 0, and Mod2 is enumerated below like
    // any other modifier.
    m_numLockMask = maskOf(XK_Num_Lock);
    if (map)
        XFreeModifiermap(map);
    m_lockVariants = {0, LockMask};
    if (m_numLockMask)
        m_lockVariants << m_numLockMask << (m_numLockMask | LockMask);
    m_enumerableBits.clear();
    // Num Lock's bit is left out because the lock variants already cover it, as they do Caps Lock;
    // keeping it would ask for the same states twice.
    for (unsigned int bit : {ShiftMask, ControlMask, Mod1Mask, Mod2Mask, Mod3Mask, Mod4Mask, Mod5Mask}) {
        if (bit != m_numLockMask)
            m_enumerableBits << bit;
    }
}

unsigned int X11Keymap::maskFor(int required) const
{
    unsigned int mask = 0;
    if (required & KeyEventSource::commandModifier)
        mask |= m_commandMask;
    if (required & KeyEventSource::controlModifier)
        mask |= ControlMask;
    if (required & KeyEventSource::optionModifier)
        mask |= m_optionMask;
    if (required & KeyEventSource::shiftModifier)
        mask |= ShiftMask;
    return mask;
}
