#pragma once

#include "platform/AudioCapture.h"

// Record streams through libpulse (PulseAudio, or PipeWire's PulseAudio service). Each
// stream has its own main loop and connection: nothing of it outlives the stream, so a
// sound server that restarted between two recordings is simply reached anew. The stream
// takes the source's own channels as floating point samples (the server's resampling
// may overshoot full scale); the app mixes them down itself, so the server adds no gain
// of its own.
class PulseAudioCapture final : public AudioCapture {
public:
    explicit PulseAudioCapture(QByteArray clientName);
    std::unique_ptr<Stream> open(const QByteArray& sourceName, int sampleRate, int fragmentMs,
                                 Handlers handlers) override;

private:
    QByteArray m_clientName;
};
