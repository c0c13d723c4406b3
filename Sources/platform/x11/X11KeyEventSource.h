#pragma once

#include "platform/KeyEventSource.h"

#include <memory>
#include <optional>

// The keyboard of the X display, watched on a connection and a thread of its own: XInput2
// raw key events on the root window show every key press and release (also those other
// clients inject through XTest), and passive key grabs on the root window hold back the
// presses subscribers may want swallowed. A grabbed press freezes the keyboard of the
// whole display until it is answered, so the answer is given on this thread, by the
// subscribers themselves, never by the main loop: a press they let pass is replayed to the
// focused window as if nothing had grabbed it, a swallowed one keeps the keyboard with us
// until that key is released (unless a key the focused window saw go down is still held:
// then the keyboard is handed back at once, so that window sees that key's release).
// While the keyboard is kept, every other press is answered too: one no subscriber takes
// is replayed to the focused window and hands the keyboard back, so what is typed during
// a hold is not lost (the held key's release then reaches that window without its press).
//
// Grab changes asked for while a grabbed press is being answered wait for the answer, so a
// press once taken is never replayed. A keymap change re-reads the map and grabs the keys
// again under their new codes. A broken connection (an I/O error, the client killed, the
// server reset) tells every subscriber the keyboard was lost and is opened again, with the
// same subscribers and grabs, as soon as the display answers.
//
// The connection opens with the first subscriber and closes after the last.
class X11KeyEventSource final : public KeyEventSource {
    Q_OBJECT
public:
    // displayName: the X display to open; empty means $DISPLAY.
    explicit X11KeyEventSource(QString displayName = {}, QObject* parent = nullptr);
    ~X11KeyEventSource() override;

    Status subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs) override;
    Status setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs) override;
    void unsubscribe(Subscriber* subscriber) override;
    VirtualKeyCodeSet heldModifierKeyCodes() const override;

    // X key codes are what Qt's xcb platform reports as a key event's native scan code.
    // Opens no connection: answers only while listening.
    std::optional<VirtualKeyCode> virtualKeyCodeForNativeKey(quint32 x11KeyCode) const override;

private:
    friend class X11KeyEventSourceTestAccess;
    // A window of the open connection (0 while closed), by which the server can be told
    // to kill this client.
    unsigned long connectionWindow() const;
    // How many connections have been opened so far.
    int connectionsOpened() const;
    struct Impl;
    std::unique_ptr<Impl> d;
};
