#pragma once

#include "platform/Permissions.h"

#include <QByteArray>

// Permissions on X11: accessibility holds when the X display is reachable and offers
// XTest and XInput2; screen capture holds when the server gives a window image; the
// microphone holds when the sound server accepts a record stream. None of them has a
// prompt, so a request only reads the state again and answers on a later turn.
class X11Permissions : public Permissions {
    Q_OBJECT
public:
    // displayName empty: $DISPLAY.
    explicit X11Permissions(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11Permissions() override;

    bool isAccessibilityTrusted() override;
    bool screenCapturePreflight() override;
    MicrophoneAuthorization microphoneAuthorizationStatus() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    void requestScreenCaptureAccess(std::function<void()> completion) override;
    bool openSettingsPane(SettingsPane pane) override;

private:
    void* display();
    QByteArray m_displayName;
    void* m_display = nullptr;
};
