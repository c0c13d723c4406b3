#pragma once

#include <optional>

// Mute and volume of the sound server's default output device, asked afresh on every
// call (nothing is cached, nothing is watched). Synchronous: each call blocks its caller
// for at most about a second when the server does not answer, and any thread may call.
// Failures are not errors: no server, no default output or a refused change read as
// "not muted", false and no volume.
class SystemAudioStatus {
public:
    virtual ~SystemAudioStatus() = default;

    // True only when the default output exists and reports itself muted.
    virtual bool isDefaultOutputMuted() = 0;
    // Mutes or unmutes the default output; true only when the server confirmed the change.
    virtual bool setDefaultOutputMuted(bool muted) = 0;
    // The default output's volume from 0 to 1 (1 = the server's normal full volume; a
    // louder, amplified setting reads as 1), or none.
    virtual std::optional<float> defaultOutputVolume() = 0;
};
