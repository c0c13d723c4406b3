#pragma once

#include "platform/SyntheticKeyboard.h"

#include <QByteArray>
#include <QStringList>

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
    Status sendPasteChord(VirtualKeyCode key) override;
    Status sendKey(VirtualKeyCode key) override;

    // WM_CLASS (instance name, class name) of the window that has the focus: the
    // window manager's _NET_ACTIVE_WINDOW, else the X input focus (without a window
    // manager), walking up to the top-level window that carries the class. Empty when
    // there is none.
    QStringList focusedWindowClass();
    // Whether a WM_CLASS name belongs to a terminal emulator, which pastes on Ctrl+Shift+V
    // because Ctrl+V reaches the program running inside it.
    static bool isTerminalWindowClass(const QString& name);

private:
    void* display();
    Status sendKeys(VirtualKeyCode key, bool withPasteModifiers);

    QByteArray m_displayName;
    void* m_display = nullptr;
};
