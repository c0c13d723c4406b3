#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QString>

#include <optional>

// Which microphone a recording opens, and in which format.
namespace CaptureDeviceChoice {
// The device's unique id, as the settings store it.
QString uidOf(const QAudioDevice& device);
// The sound server's sources as Qt Multimedia lists them (monitors of outputs are not
// among them), in discovery order.
QList<QAudioDevice> captureDevices();
// The device with that id while it is there, else the system default; an empty id or
// "default" asks for the system default. `reason` starts the line logged for the choice.
std::optional<QAudioDevice> preferredCaptureDevice(const QString& uid, const QString& reason);
// The file format itself, so that the sound server converts; a device that cannot give
// it delivers its own format, which the file path converts.
QAudioFormat captureFormat(const QAudioDevice& device);
} // namespace CaptureDeviceChoice
