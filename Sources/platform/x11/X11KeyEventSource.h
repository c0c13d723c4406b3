#pragma once

#include "platform/KeyEventSource.h"

#include <memory>
#include <optional>

// The keyboard of the X display, watched on a connection of its own: XInput2 raw key
// events on the root window show every key press and release (also those other clients
// inject through XTest), and passive key grabs on the root window hold back the presses
// subscribers may want swallowed. A grabbed press freezes the keyboard until the
// subscribers have answered; a press they let pass is replayed to the focused window as if
// nothing had grabbed it, a swallowed one keeps the keyboard with us until that key is
// released. The connection opens with the first subscriber and closes after the last.
// Main thread only; the connection is watched from the main loop.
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
    struct Impl;
    std::unique_ptr<Impl> d;
};
