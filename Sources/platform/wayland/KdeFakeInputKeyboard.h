#pragma once

#include "platform/wayland/WaylandKeyboardBase.h"

#include <chrono>
#include <memory>

class WaylandDisplay;
struct org_kde_kwin_fake_input;

// Synthetic key presses through KWin's fake input, on a connection of its own. KWin
// offers it only to a program whose desktop entry asks for it (X-KDE-Wayland-Interfaces)
// and reads the keys, bare evdev codes, with its own keymap: the keymap here must be the
// session's. Every wait on the compositor is bounded.
class KdeFakeInputKeyboard final : public WaylandKeyboardBase {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds sendTimeout{500};

    // Binds the fake input and says who asks; none when the compositor does not offer it
    // to this program (or one too old to take keys), or drops the connection on it, by
    // the deadline.
    static std::unique_ptr<KdeFakeInputKeyboard> create(std::unique_ptr<WaylandDisplay> display,
                                                        std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                                        FocusSource focus, const QString& applicationName,
                                                        Clock::time_point deadline, QObject* parent = nullptr);
    ~KdeFakeInputKeyboard() override;

    std::optional<QString> unavailableReason() override;

protected:
    Status sendChord(const WaylandKeyboardKeymap::Chord& chord) override;

private:
    KdeFakeInputKeyboard(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus, QObject* parent);

    std::unique_ptr<WaylandDisplay> m_display;
    org_kde_kwin_fake_input* m_input = nullptr;
};
