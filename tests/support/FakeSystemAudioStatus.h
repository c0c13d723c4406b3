#pragma once

#include "platform/SystemAudioStatus.h"

#include <QList>

// A default output under the test's control: present or not, with a mute switch that may
// refuse changes, and a volume. Records every mute change asked for.
class FakeSystemAudioStatus : public SystemAudioStatus {
public:
    bool isDefaultOutputMuted() override { return hasDefaultOutput && muted; }
    bool setDefaultOutputMuted(bool value) override
    {
        muteRequests.append(value);
        if (!hasDefaultOutput || !muteSettable)
            return false;
        muted = value;
        return true;
    }
    std::optional<float> defaultOutputVolume() override
    {
        if (!hasDefaultOutput)
            return std::nullopt;
        return volume;
    }

    bool hasDefaultOutput = true;
    bool muteSettable = true;
    bool muted = false;
    std::optional<float> volume = 0.5f;
    QList<bool> muteRequests;
};
