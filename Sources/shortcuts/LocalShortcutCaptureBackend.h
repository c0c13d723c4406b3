#pragma once

#include "shortcuts/CapturedKeyEvent.h"
#include "shortcuts/QtKeyTranslation.h"
#include "shortcuts/ShortcutInputEvent.h"

#include <QObject>

#include <functional>

class QKeyEvent;

// Feeds the shortcut recorder from the application's own key events. While it runs it
// reports modifier changes, modifier snapshots and key presses as shortcut input events,
// hands every key press on, and keeps all key events from reaching widgets, menus and
// shortcuts of the application: nothing typed during a capture lands anywhere.
// Main thread only; one backend per capture.
class LocalShortcutCaptureBackend final : public QObject {
    Q_OBJECT
public:
    explicit LocalShortcutCaptureBackend(QtKeyTranslation::NativeKeyTranslator translator = {},
                                         QObject* parent = nullptr);
    ~LocalShortcutCaptureBackend() override;

    // Stops, then watches the application's key events.
    void start();
    // Lets key events through again and forgets the held modifiers. The callbacks stay.
    void stop();
    bool isCapturing() const { return m_capturing; }

    std::function<void(const ShortcutInputEvent&)> onInputEvent;
    std::function<void(const CapturedKeyEvent&)> onKeyDownEvent;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleKeyPress(QKeyEvent* event);
    void handleKeyRelease(QKeyEvent* event);
    VirtualKeyCodeSet snapshot(const QKeyEvent& event) const;

    QtKeyTranslation::NativeKeyTranslator m_translator;
    VirtualKeyCodeSet m_pressedModifierKeyCodes;
    bool m_capturing = false;
};
