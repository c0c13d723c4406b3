#pragma once

#include "platform/wayland/WaylandKeyboardBase.h"

#include <chrono>
#include <memory>

class WaylandDisplay;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Synthetic key presses through the compositor's virtual-keyboard protocol (wlroots
// compositors), on a connection of its own. The keyboard carries the whole keymap of the
// user's layout and stays connected for the program's life: a seat without a keyboard has
// none to type with until one connects, and one that connects only to type loses its
// first keys. Every wait on the compositor is bounded.
class WaylandVirtualKeyboard final : public WaylandKeyboardBase {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // The longest a chord waits for the compositor to take its keys.
    static constexpr std::chrono::milliseconds sendTimeout{500};

    // The keyboard on the compositor's first seat, with the keymap sent; none when the
    // connection is gone or the compositor has no seat or no virtual keyboards (or
    // refuses one) by the deadline. The connection is the keyboard's from then on.
    static std::unique_ptr<WaylandVirtualKeyboard> create(std::unique_ptr<WaylandDisplay> display,
                                                          std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                                          FocusSource focus, Clock::time_point deadline,
                                                          QObject* parent = nullptr);
    ~WaylandVirtualKeyboard() override;

    std::optional<QString> unavailableReason() override;

protected:
    Status sendChord(const WaylandKeyboardKeymap::Chord& chord) override;

private:
    WaylandVirtualKeyboard(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus, QObject* parent);
    // Binds the seat and the manager, makes the keyboard and sends the keymap; false when
    // any of it failed by the deadline.
    bool connectKeyboard(std::unique_ptr<WaylandDisplay> display, Clock::time_point deadline);
    void disconnectKeyboard();
    void sendModifiers(quint32 depressed);

    std::unique_ptr<WaylandDisplay> m_display;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};
