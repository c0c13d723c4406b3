#pragma once

#include "audio/PcmBuffer.h"
#include "audio/PcmConverter.h"

#include <QByteArray>

#include <memory>
#include <vector>

// The realtime side feed: captured buffers as 24 kHz mono 16-bit little-endian chunks.
// Its converter is separate from the file's and keeps its state across buffers, so
// consecutive chunks form one continuous signal. A buffer that cannot be converted gives
// no chunk and nothing else happens. Used on the recorder's sample thread only.
class Pcm16SideFeed {
public:
    // The chunk for one buffer; empty when nothing came out.
    QByteArray chunk(const PcmBuffer& buffer);
    // Forgets the converter (a new recording starts from a fresh filter).
    void reset();

private:
    const PcmFormat m_target = PcmFormat::pcm16Target();
    std::unique_ptr<PcmConverter> m_converter;
    std::vector<int16_t> m_converted;
};
