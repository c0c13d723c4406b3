/*
 * Keeps the X server's passive key grabs in step with what the subscribers ask for. sync turns
 * their key codes into X codes through the keymap and sends only the difference from m_grabbed;
 * check answers from that same record, so it has to come after sync. The record also holds the
 * masks each key was taken with, so a key can still be ungrabbed after the keymap's modifier bits
 * have changed.
 */
#include "platform/x11/X11KeyGrabs.h"

#include "platform/Logging.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11Keymap.h"

#include <QSet>

#include <X11/Xlib.h>
// Xlib's Status macro would hide ours.
#undef Status

// A code already in m_grabbed is left as it is, even if only some of its states were won or the
// modifier bits have moved since. After releaseAll, sync takes every key anew.
void X11KeyGrabs::sync(Display* display, unsigned long root, const GrabsBySubscriber& grabsBySubscriber)
{
    QSet<quint8> wanted;
    for (const auto& list : grabsBySubscriber) {
        for (const KeyEventSource::KeyGrab& g : list) {
            const auto codes = m_keymap.x11KeyCodes(g.keyCode);
            for (X11KeyCode c : codes)
                wanted.insert(raw(c));
        }
    }
    for (auto it = m_grabbed.begin(); it != m_grabbed.end();) {
        if (!wanted.contains(it->first)) {
            // ungrabKey reads the masks from the record, so the record may be erased only
            // afterwards.
            ungrabKey(display, root, it->first);
            it = m_grabbed.erase(it);
        } else {
            ++it;
        }
    }
    for (quint8 code : std::as_const(wanted)) {
        if (!m_grabbed.count(code))
            grabKey(display, root, code);
    }
    XFlush(display);
}

void X11KeyGrabs::releaseAll(Display* display, unsigned long root)
{
    for (auto& [code, record] : m_grabbed) {
        Q_UNUSED(record);
        ungrabKey(display, root, code);
    }
    m_grabbed.clear();
}

Status X11KeyGrabs::check(const QList<KeyEventSource::KeyGrab>& grabs) const
{
    for (const KeyEventSource::KeyGrab& g : grabs) {
        const auto codes = m_keymap.x11KeyCodes(g.keyCode);
        if (codes.isEmpty()) {
            // This keyboard has no such key; there is nothing to press, nor to grab.
            qCInfo(lcShortcuts) << "No key on this keyboard for shortcut key code" << rawKeyCode(g.keyCode);
            continue;
        }
        if (!g.mustSucceed)
            continue;
        const unsigned int mask = m_keymap.maskFor(g.requiredModifiers);
        bool ok = false;
        // A key can sit on several X codes; one of them holding the required state under every
        // lock variant is enough.
        for (X11KeyCode c : codes)
            ok = ok || grabbedWith(raw(c), mask);
        if (!ok)
            return KeyEventSource::keyTakenFailure(g.keyCode);
    }
    for (const KeyEventSource::KeyGrab& g : grabs) {
        if (g.mustSucceed)
            continue;
        // Asks only about the state without modifiers, and only logs: these grabs never make the
        // check fail.
        for (X11KeyCode c : m_keymap.x11KeyCodes(g.keyCode)) {
            if (!grabbedWith(raw(c), 0))
                qCInfo(lcShortcuts) << "Shortcut key code" << rawKeyCode(g.keyCode)
                                    << "is partly grabbed by another program; it cannot always be swallowed";
        }
    }
    return Status::success();
}

void X11KeyGrabs::grabKey(Display* display, unsigned long root, quint8 code)
{
    Record record;
    {
        // With AnyModifier the server refuses the whole grab if another client holds even one
        // state of the key. The last argument makes the keyboard freeze on a press until it is
        // answered, while the pointer runs on.
        X11ErrorTrap trap(display);
        XGrabKey(display, code, AnyModifier, root, False, GrabModeAsync, GrabModeSync);
        record.anyModifier = !trap.failed();
    }
    if (!record.anyModifier) {
        // Some state of this key is taken by another program: take the others one by one.
        const QList<unsigned int>& bits = m_keymap.enumerableBits();
        const int combos = 1 << bits.size();
        // Each combo is a subset of the bits. With Num Lock on Mod2 six bits remain, so combo 5 is
        // Shift and Mod1 (1 | 8 = 9), and 64 combos under four lock variants try 256 states.
        for (int combo = 0; combo < combos; ++combo) {
            unsigned int base = 0;
            for (int bit = 0; bit < bits.size(); ++bit) {
                if (combo & (1 << bit))
                    base |= bits[bit];
            }
            for (unsigned int lock : m_keymap.lockVariants()) {
                X11ErrorTrap trap(display);
                XGrabKey(display, code, base | lock, root, False, GrabModeAsync, GrabModeSync);
                if (!trap.failed())
                    record.masks << (base | lock);
            }
        }
    }
    m_grabbed[code] = record;
}

void X11KeyGrabs::ungrabKey(Display* display, unsigned long root, quint8 code) const
{
    const auto it = m_grabbed.find(code);
    if (it == m_grabbed.end())
        return;
    X11ErrorTrap trap(display);
    if (it->second.anyModifier) {
        XUngrabKey(display, code, AnyModifier, root);
    } else {
        for (unsigned int mask : it->second.masks)
            XUngrabKey(display, code, mask, root);
    }
}

bool X11KeyGrabs::grabbedWith(quint8 code, unsigned int mask) const
{
    const auto it = m_grabbed.find(code);
    if (it == m_grabbed.end())
        return false;
    if (it->second.anyModifier)
        return true;
    // The state counts as held only if Caps Lock and Num Lock cannot change the outcome: for Mod4
    // with Num Lock on Mod2, the masks 64, 66, 80 and 82 must all be there.
    for (unsigned int lock : m_keymap.lockVariants()) {
        if (!it->second.masks.contains(mask | lock))
            return false;
    }
    return true;
}
