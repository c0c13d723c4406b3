#pragma once

#include "audio/PcmFormat.h"

#include <QByteArray>

#include <vector>

// One buffer of captured audio: whole frames of linear PCM in native byte order.
class PcmBuffer {
public:
    PcmBuffer() = default;
    PcmBuffer(const PcmFormat& format, QByteArray data) : m_format(format), m_data(std::move(data)) {}

    const PcmFormat& format() const { return m_format; }
    const QByteArray& data() const { return m_data; }
    // Whole frames held; 0 for a format that is not accepted.
    qsizetype frameCount() const;

    // One root-mean-square over every sample of every channel, full scale = 1.0
    // (a 16-bit -32768 counts as -1.0). 0 for an empty buffer or a format not accepted.
    float rmsLevel() const;

    // Appends the buffer's frames as mono floats (the channels averaged) to `out`.
    void appendMono(std::vector<float>& out) const;

private:
    PcmFormat m_format;
    QByteArray m_data;
};
