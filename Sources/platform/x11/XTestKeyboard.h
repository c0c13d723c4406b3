#pragma once

#include "platform/SyntheticKeyboard.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// Synthetic key presses through the XTEST extension, on an X connection of its own.
// Keys are placed by their XKB key name, so a model code reaches the same physical key
// in every layout; the character lookup reads the layout group in use right now.
class XTestKeyboard final : public SyntheticKeyboard {
    Q_OBJECT
public:
    // displayName empty: $DISPLAY. The connection opens on first use.
    explicit XTestKeyboard(QByteArray displayName = {}, QObject* parent = nullptr);
    ~XTestKeyboard() override;

    Result<VirtualKeyCode> keyCodeForCharacter(QChar character) override;
    PasteChord pasteChordForFocusedWindow() override;
    std::optional<FocusedWindow> focusedWindow() override;
    Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) override;
    Status sendKey(VirtualKeyCode key) override;

    // The longest the focused window's look-up waits for the server.
    static constexpr int focusLookupMs = 150;

    // WM_CLASS (instance name, class name) of the window that has the focus: the
    // window manager's _NET_ACTIVE_WINDOW while that manager lives and the window holds
    // the input focus, else the X input focus (X11FocusedWindow), walking up to the
    // top-level window that carries the class. Empty when there is none.
    QStringList focusedWindowClass();
    // The chord that pastes in a window of this WM_CLASS (::pasteChordForWindowClass).
    static PasteChord pasteChordForWindowClass(const QString& instanceName, const QString& className);

private:
    void* display();
    // The client map and key names of the core keyboard, read once and again only after
    // the server said the keyboard changed: the paste reads them twice, and each read is
    // two round trips with a reply of some kilobytes. Null when they cannot be read.
    void* keyboardDescription();
    void forgetKeyboardDescription();
    // Presses the modifiers in order, then the key, and releases them in reverse.
    Status sendChord(const QList<unsigned long>& modifierSymbols, std::optional<VirtualKeyCode> key,
                     unsigned long keySymbol);

    QByteArray m_displayName;
    void* m_display = nullptr;
    int m_xkbEventBase = -1; // -1: no keyboard notifications, so nothing is kept
    void* m_keyboard = nullptr;
};
