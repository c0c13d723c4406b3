#pragma once

#include <QString>

// Whether the sound server lets this process record: connects to the server (the one
// libpulse finds: $PULSE_SERVER, the session's, or PipeWire's PulseAudio service),
// opens a record stream on the default source and closes it again at once.
// Blocks the calling thread for at most `timeoutMs`.
namespace PulseRecordProbe {

enum class Outcome {
    accepted,    // the stream became ready
    refused,     // the server turned the connection or the stream down (access denied)
    unavailable, // no server, no source, or no answer in time
};

Outcome probe(int timeoutMs = 1500, QString* detail = nullptr);

} // namespace PulseRecordProbe
