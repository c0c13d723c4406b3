#pragma once

#include "platform/SystemAudioStatus.h"

#include <memory>

class PulseConnection;

// The default sink of the sound server (PulseAudio or PipeWire) through libpulse. The
// connection is made on first use and kept; every call asks the server afresh.
class PulseSystemAudioStatus : public SystemAudioStatus {
public:
    // `shared`: a connection another client of the same process keeps (the device list's),
    // which must outlive this object; none: one of its own.
    explicit PulseSystemAudioStatus(PulseConnection* shared = nullptr);
    ~PulseSystemAudioStatus() override;

    bool isDefaultOutputMuted() override;
    bool setDefaultOutputMuted(bool muted) override;
    std::optional<float> defaultOutputVolume() override;

private:
    struct SinkState {
        bool muted = false;
        float volume = 0;
    };
    std::optional<SinkState> readDefaultSink();

    std::unique_ptr<PulseConnection> m_ownConnection;
    PulseConnection* m_connection;
};
