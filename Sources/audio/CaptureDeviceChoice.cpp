/*
 * Picks the audio input for a recording by matching a stored id against the inputs listed at that
 * moment, then falls back to the system default and last to the first listed input. No list is
 * kept here, so each choice asks Qt again. An empty result means that none of these steps found an
 * input.
 */
#include "audio/CaptureDeviceChoice.h"

#include "platform/Logging.h"

#include <QMediaDevices>

namespace {

std::optional<QAudioDevice> captureDevice(const QString& uid)
{
    for (const QAudioDevice& device : CaptureDeviceChoice::captureDevices()) {
        if (CaptureDeviceChoice::uidOf(device) == uid)
            return device;
    }
    return std::nullopt;
}

std::optional<QAudioDevice> defaultCaptureDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // A null default does not rule out listed inputs, so the list is tried before giving up.
    if (!device.isNull())
        return device;
    const QList<QAudioDevice> all = CaptureDeviceChoice::captureDevices();
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

} // namespace

namespace CaptureDeviceChoice {

void prepare()
{
    // The initializer of a local static runs once, even when several threads arrive together.
    static const bool prepared = [] {
        QMediaDevices::audioInputs();
        return true;
    }();
    (void)prepared;
}

QString uidOf(const QAudioDevice& device)
{
    return QString::fromUtf8(device.id());
}

QList<QAudioDevice> captureDevices()
{
    return QMediaDevices::audioInputs();
}

std::optional<QAudioDevice> preferredCaptureDevice(const QString& uid, const QString& reason)
{
    // An empty id and "default" skip the lookup, so they never log a selected device as
    // unavailable.
    if (!uid.isEmpty() && uid != QLatin1String("default")) {
        if (auto device = captureDevice(uid)) {
            qCInfo(lcRecording).noquote() << QStringLiteral("%1 — keeping selected device: %2 [uid=%3]")
                                                 .arg(reason, device->description(), uidOf(*device));
            return device;
        }
        if (auto fallback = defaultCaptureDevice()) {
            qCInfo(lcRecording).noquote()
                << QStringLiteral("%1 — selected device unavailable [uid=%2], falling back to system default: %3 "
                                  "[uid=%4]")
                       .arg(reason, uid, fallback->description(), uidOf(*fallback));
            return fallback;
        }
        // Nothing is logged here; the caller learns of it only from the empty result.
        return std::nullopt;
    }
    if (auto device = defaultCaptureDevice()) {
        qCInfo(lcRecording).noquote()
            << QStringLiteral("%1 — using system default device: %2").arg(reason, device->description());
        return device;
    }
    return std::nullopt;
}

} // namespace CaptureDeviceChoice
