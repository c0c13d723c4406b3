#pragma once

#include "platform/AudioInputDevices.h"

#include <QList>
#include <QString>

// One audio capture device as the interface offers it.
struct AudioDevice {
    QString id;   // the same value as uid
    QString uid;  // the device's unique identifier, trimmed of white space
    QString name; // its localised name, trimmed of white space

    bool operator==(const AudioDevice&) const = default;

    // The capture devices present now: devices whose trimmed identifier or name is empty
    // are left out, a repeated identifier keeps its first device, and the list is sorted
    // by name, case-insensitively in the user's locale. Empty when there is none.
    static QList<AudioDevice> availableInputDevices(const AudioInputDevices& source);
};
