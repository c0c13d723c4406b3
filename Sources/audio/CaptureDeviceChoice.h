#pragma once

#include <QAudioDevice>
#include <QList>
#include <QString>

#include <optional>

// Which microphone a recording opens. It is recorded in its own format (the sound
// server's own downmix of a stereo source adds gain), which the file path converts.
namespace CaptureDeviceChoice {
// Qt Multimedia makes its sound-server connection on first use, and what it makes then
// belongs to the thread that used it: called on the main thread before the first choice
// (which may come on a worker). Only the first call does anything.
void prepare();
// The device's unique id, as the settings store it.
QString uidOf(const QAudioDevice& device);
// The sound server's sources as Qt Multimedia lists them (monitors of outputs are not
// among them), in discovery order.
QList<QAudioDevice> captureDevices();
// The device with that id while it is there, else the system default; an empty id or
// "default" asks for the system default. `reason` starts the line logged for the choice.
std::optional<QAudioDevice> preferredCaptureDevice(const QString& uid, const QString& reason);
} // namespace CaptureDeviceChoice
