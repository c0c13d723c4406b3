#pragma once

#include "platform/Permissions.h"

#include <QByteArray>

#include <memory>

class AudioInputDevices;

// Permissions on X11: accessibility holds when the X display is reachable and offers
// XTest and XInput2; screen capture holds when the server gives a window image; the
// microphone holds when the sound server accepts a record stream. None of them has a
// prompt, so a request only reads the state again and answers on a later turn.
//
// The microphone check opens a connection and a record stream, which can take up to a
// second and a half: it runs on a worker thread, once at construction and again
// whenever the devices change, and microphoneAuthorizationStatus() answers from the
// latest result. It waits, for at most the check's own time limit, only while a check
// asked for is still under way (at launch, or right after a device change), so its
// answer is never older than the last change.
class X11Permissions : public Permissions {
    Q_OBJECT
public:
    // The longest a microphone check takes.
    static constexpr int microphoneCheckTimeoutMs = 1500;

    // displayName empty: $DISPLAY. `audioInputs`, when given, announces the device
    // changes after which the microphone is checked again.
    explicit X11Permissions(QByteArray displayName = {}, AudioInputDevices* audioInputs = nullptr,
                            QObject* parent = nullptr);
    ~X11Permissions() override;

    bool isAccessibilityTrusted() override;
    bool screenCapturePreflight() override;
    // Both are properties of the X server the process is bound to for its lifetime.
    bool accessibilityAndScreenCaptureCanChange() const override { return false; }
    MicrophoneAuthorization microphoneAuthorizationStatus() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    void requestScreenCaptureAccess(std::function<void()> completion) override;
    bool openSettingsPane(SettingsPane pane) override;

private:
    struct MicrophoneCheck;
    void checkMicrophoneAgain();
    void* display();
    QByteArray m_displayName;
    void* m_display = nullptr;
    std::shared_ptr<MicrophoneCheck> m_microphone;
};
