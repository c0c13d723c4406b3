#pragma once

#include "platform/AudioInputDevices.h"

class FakeAudioInputDevices : public AudioInputDevices {
    Q_OBJECT
public:
    using AudioInputDevices::AudioInputDevices;
    QList<Device> captureDevices() const override
    {
        ++listCalls;
        return devices;
    }
    // Adds a device and announces it, as a hot-plugged microphone would.
    void connectDevice(const Device& d)
    {
        devices << d;
        Q_EMIT deviceConnected(d.hasAudio);
    }

    QList<Device> devices;
    mutable int listCalls = 0;
};
