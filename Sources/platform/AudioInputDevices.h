#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The sound server's capture devices, as the system reports them (no filtering, no
// sorting), and notice of devices coming and going. Main thread.
class AudioInputDevices : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString uid;
        QString name;
        bool hasAudio = true;
    };

    using QObject::QObject;
    virtual QList<Device> captureDevices() const = 0;

Q_SIGNALS:
    // A device was connected or disconnected; hasAudio is false for a device
    // that carries no audio input.
    void deviceConnected(bool hasAudio);
    void deviceDisconnected(bool hasAudio);
};
