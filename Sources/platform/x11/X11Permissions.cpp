/*
 * Answers each permission question by trying the real operation rather than reading a setting. The
 * X queries share one connection, opened by the first of them that needs it and kept until
 * destruction. Microphone results travel through a block that this object and its detached worker
 * threads own jointly: a worker probes the sound server, stores its outcome under the block's
 * mutex and wakes whoever is waiting for the status. Requests show no prompt and call back from
 * the event loop.
 */
#include "platform/x11/X11Permissions.h"

#include "platform/AudioInputDevices.h"
#include "platform/Logging.h"
#include "platform/pulse/PulseRecordProbe.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/xdg/DesktopSettingsPanel.h"

#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

Permissions::MicrophoneAuthorization probeMicrophone()
{
    using Authorization = Permissions::MicrophoneAuthorization;
    QString detail;
    switch (PulseRecordProbe::probe(X11Permissions::microphoneCheckTimeoutMs, &detail)) {
    case PulseRecordProbe::Outcome::accepted:
        return Authorization::authorized;
    case PulseRecordProbe::Outcome::refused:
        qCInfo(lcPlatform, "The sound server refused a record stream: %s", qUtf8Printable(detail));
        return Authorization::denied;
    // Nothing to record from is not a refusal, so it leaves the switch and becomes restricted
    // rather than denied.
    case PulseRecordProbe::Outcome::unavailable:
        break;
    }
    qCInfo(lcPlatform, "No sound server or source to record from: %s", qUtf8Printable(detail));
    return Authorization::restricted;
}

} // namespace

// Shared with the checks under way, which may outlive the permissions object.
struct X11Permissions::MicrophoneCheck {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<MicrophoneAuthorization> status; // of the latest check asked for that has answered
    // Serial numbers, both guarded by the mutex: asked counts the checks started, latestAnswered
    // is the highest one whose result was stored. They are equal exactly when the newest check has
    // answered.
    quint64 asked = 0;
    quint64 latestAnswered = 0;
};

X11Permissions::X11Permissions(QByteArray displayName, AudioInputDevices* audioInputs, QObject* parent)
    : Permissions(parent), m_displayName(std::move(displayName)), m_microphone(std::make_shared<MicrophoneCheck>())
{
    if (audioInputs) {
        connect(audioInputs, &AudioInputDevices::deviceConnected, this, [this] { checkMicrophoneAgain(); });
        connect(audioInputs, &AudioInputDevices::deviceDisconnected, this, [this] { checkMicrophoneAgain(); });
    }
    checkMicrophoneAgain();
}

void X11Permissions::checkMicrophoneAgain()
{
    quint64 serial = 0;
    {
        std::lock_guard lock(m_microphone->mutex);
        serial = ++m_microphone->asked;
    }
    // Detached: a check ends by itself within its time limit, and nobody waits for it at
    // quit.
    std::thread([check = m_microphone, serial] {
        // Probed without the lock, since holding it would block the next checkMicrophoneAgain()
        // for the whole probe.
        const MicrophoneAuthorization status = probeMicrophone();
        {
            std::lock_guard lock(check->mutex);
            // Checks can finish out of order. If check 2 answers first, latestAnswered is 2, and
            // check 1 arriving later fails 1 > 2, so its outdated result is dropped.
            if (serial > check->latestAnswered) {
                check->latestAnswered = serial;
                check->status = status;
            }
        }
        check->answered.notify_all();
    }).detach();
}

X11Permissions::~X11Permissions()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

void* X11Permissions::display()
{
    // A failed open leaves the member null, so the next call tries again.
    if (!m_display)
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    return m_display;
}

bool X11Permissions::isAccessibilityTrusted()
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor))
        return false;
    int opcode = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &eventBase, &errorBase))
        return false;
    // In: the version this client asks for. XIQueryVersion overwrites both with the server's, and
    // returns something other than Success when the server lacks XInput 2.
    int xiMajor = 2, xiMinor = 0;
    return XIQueryVersion(dpy, &xiMajor, &xiMinor) == Success;
}

bool X11Permissions::screenCapturePreflight()
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return false;
    // A refused XGetImage arrives as an X error, on which Xlib's default handler ends the process.
    // The trap must therefore exist before the one-pixel read.
    X11ErrorTrap trap(dpy);
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (trap.failed() || !image) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    XDestroyImage(image);
    return true;
}

Permissions::MicrophoneAuthorization X11Permissions::microphoneAuthorizationStatus()
{
    std::unique_lock lock(m_microphone->mutex);
    // Each check ends within its limit; the margin covers starting its thread.
    m_microphone->answered.wait_for(lock, std::chrono::milliseconds(microphoneCheckTimeoutMs + 500),
                                    [this] { return m_microphone->latestAnswered == m_microphone->asked; });
    // Reached after at most 2000 ms (1500 + 500). If the wait ran out, this is the previous
    // check's result, or restricted when none has answered yet.
    return m_microphone->status.value_or(MicrophoneAuthorization::restricted);
}

void X11Permissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    // Read before the timer is set, so this call itself may block while a check is under way. With
    // this object as the timer's context, destroying it first means completion is not called.
    const bool granted = microphoneAuthorizationStatus() == MicrophoneAuthorization::authorized;
    QTimer::singleShot(0, this, [completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

void X11Permissions::requestScreenCaptureAccess(std::function<void()> completion)
{
    QTimer::singleShot(0, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

bool X11Permissions::openSettingsPane(SettingsPane pane)
{
    return DesktopSettingsPanel::open(pane);
}
