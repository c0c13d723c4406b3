#pragma once

#include <QObject>

#include <functional>

// The permissions the dictation needs, with their Linux meaning:
//  - accessibility: an X display with the XTest and XInput2 extensions (synthetic keys,
//    global key events);
//  - screen capture: the X server hands out window images;
//  - microphone: the sound server accepts a record stream from its default source.
// Linux has no per-application prompt for any of them: "not determined" and the prompts
// are reachable only through a fake. Main thread only; every call without a callback is
// synchronous, none prompts.
class Permissions : public QObject {
    Q_OBJECT
public:
    enum class MicrophoneAuthorization { authorized, notDetermined, denied, restricted };
    // The desktop settings pages the permission alerts point to.
    enum class SettingsPane { accessibility, microphone, screenCapture };

    using QObject::QObject;
    virtual bool isAccessibilityTrusted() = 0;
    virtual bool screenCapturePreflight() = 0;
    // Whether the two answers above can change while the process runs. Where they cannot,
    // reading them once is as current as polling them, and an idle process need not wake.
    virtual bool accessibilityAndScreenCaptureCanChange() const { return true; }

    // May answer from a check made earlier, kept up to date with the device changes;
    // blocks only for a check still under way, and then for at most a short connection
    // timeout to the sound server. Denied: the server refused the stream; restricted:
    // no server or no source to record from.
    virtual MicrophoneAuthorization microphoneAuthorizationStatus() = 0;
    // Asks for microphone access (where a prompt exists, raises it). The completion always
    // runs later on the main thread, never from within this call, with whether access is
    // granted.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
    // Asks for the screen-capture permission (where a prompt exists, raises it); the
    // completion runs later on the main thread, never from within this call.
    virtual void requestScreenCaptureAccess(std::function<void()> completion) = 0;
    // Opens the desktop's own settings page for the pane, when the desktop has one that
    // matters; false when nothing was opened.
    virtual bool openSettingsPane(SettingsPane pane) = 0;
};
