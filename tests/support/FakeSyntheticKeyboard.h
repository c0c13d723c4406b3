#pragma once

#include "platform/SyntheticKeyboard.h"

#include <QHash>
#include <QList>

#include <functional>

// Records the keys sent, with the time each was sent by the given clock. The layout is a
// table from character to key; characters missing from it have no key.
class FakeSyntheticKeyboard : public SyntheticKeyboard {
    Q_OBJECT
public:
    struct Sent {
        bool paste = false; // the paste chord, else a plain key
        VirtualKeyCode key{};
        qint64 atMs = 0;
        PasteChord chord = PasteChord::controlV; // for the paste chord: which one
        bool operator==(const Sent&) const = default;
    };

    explicit FakeSyntheticKeyboard(QObject* parent = nullptr);

    Result<VirtualKeyCode> keyCodeForCharacter(QChar character) override;
    PasteChord pasteChordForFocusedWindow() override;
    std::optional<FocusedWindow> focusedWindow() override;
    Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) override;
    Status sendKey(VirtualKeyCode key) override;
    std::optional<QString> unavailableReason() override { return unavailable; }

    // A US layout for the letters v and a by default.
    QHash<QChar, VirtualKeyCode> layout;
    QList<QChar> lookups;
    // When the layout or the focused window's chord was asked for, by the clock.
    QList<qint64> askedAtMs;
    QList<Sent> sent;
    std::function<qint64()> clock;
    // What the focused window pastes with.
    PasteChord focusedChord = PasteChord::controlV;
    // The window with the focus; a test may change it as the delivery goes on.
    std::optional<FocusedWindow> focused = FocusedWindow{1, QStringLiteral("gedit"), QStringLiteral("Gedit"), 4242};
    // Runs as each paste chord is sent, to look at the clipboards at that moment.
    std::function<void()> onPaste;
    // Sends fail (the keys are still recorded as attempted).
    bool failSends = false;
    // Why the keyboard cannot type now; none: it can.
    std::optional<QString> unavailable;
};
