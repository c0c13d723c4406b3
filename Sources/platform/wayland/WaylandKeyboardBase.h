#pragma once

#include "platform/SyntheticKeyboard.h"
#include "platform/wayland/WaylandKeyboardKeymap.h"

#include <functional>
#include <memory>
#include <optional>

// What the synthetic keyboards of a Wayland session share: keys placed through a whole
// keymap as evdev codes, and the paste chord picked by the focused window, which a
// source outside the keyboard names (the compositor's window list; the keyboard cannot
// see it). The subclass only sends a chord's keys.
class WaylandKeyboardBase : public SyntheticKeyboard {
    Q_OBJECT
public:
    // The window with the keyboard focus now, briefly asked; none when none has it or the
    // session does not say.
    using FocusSource = std::function<std::optional<FocusedWindow>()>;

    Result<VirtualKeyCode> keyCodeForCharacter(QChar character) override;
    PasteChord pasteChordForFocusedWindow() override;
    std::optional<FocusedWindow> focusedWindow() override;
    Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) override;
    Status sendKey(VirtualKeyCode key) override;

    const WaylandKeyboardKeymap& keymap() const { return *m_keymap; }

    // Why keys cannot be sent when the compositor's connection is gone.
    static const QString connectionGone;

protected:
    WaylandKeyboardBase(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus, QObject* parent);
    // Presses the modifiers in order, then the key, and releases them in reverse; returns
    // once the receiver has them (or failed).
    virtual Status sendChord(const WaylandKeyboardKeymap::Chord& chord) = 0;

private:
    std::unique_ptr<WaylandKeyboardKeymap> m_keymap;
    FocusSource m_focus;
};
