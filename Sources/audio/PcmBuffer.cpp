/*
 * Reads raw PCM bytes as samples on a scale where full level is 1, and derives a frame count, an
 * RMS level and a mono mix from them. A switch on the sample format picks the template instance,
 * and the loops take their bounds from frameCount, so a trailing partial frame is left out. The
 * format `other` gives level 0 and adds no samples.
 */
#include "audio/PcmBuffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

template <typename T> inline double sampleValue(const char* p)
{
    // Copied because p may not be aligned for T, which a direct cast would require.
    T v;
    std::memcpy(&v, p, sizeof v);
    // Dividing by 2^15 or 2^31 maps the lowest integer to exactly -1, and 16384 as int16 to 0.5.
    // Floating-point samples pass unscaled and may exceed 1.
    if constexpr (std::is_same_v<T, int16_t>)
        return v / 32768.0;
    else if constexpr (std::is_same_v<T, int32_t>)
        return v / 2147483648.0;
    else
        return double(v);
}

template <typename T> double sumOfSquares(const QByteArray& data, qsizetype samples)
{
    double sum = 0;
    const char* p = data.constData();
    for (qsizetype i = 0; i < samples; ++i, p += sizeof(T)) {
        const double v = sampleValue<T>(p);
        sum += v * v;
    }
    return sum;
}

template <typename T> void downmix(const PcmBuffer& buffer, qsizetype frames, std::vector<float>& out)
{
    const int channels = buffer.format().channelCount;
    const char* base = buffer.data().constData();
    const size_t start = out.size();
    out.resize(start + size_t(frames));
    // Taken after the resize, which may move the storage; samples already in `out` stay in front.
    float* dst = out.data() + start;
    if (channels == 1) {
        for (qsizetype f = 0; f < frames; ++f)
            dst[f] = float(sampleValue<T>(base + f * qsizetype(sizeof(T))));
        return;
    }
    const double scale = 1.0 / channels;
    const bool interleaved = buffer.format().interleaved;
    for (qsizetype f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            // For channel 1, frame 3 of a 100-frame stereo buffer, the index is 7 when interleaved
            // and 103 when each channel is stored in one run.
            const qsizetype index = interleaved ? f * channels + c : c * frames + f;
            sum += sampleValue<T>(base + index * qsizetype(sizeof(T)));
        }
        // The average, unlike the sum, stays in range: two channels at 0.8 give 0.8, not 1.6.
        dst[f] = float(sum * scale);
    }
}

} // namespace

qsizetype PcmBuffer::frameCount() const
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    // A frame size of 0 counts as no frames, which also avoids a division by zero.
    return bytesPerFrame > 0 ? m_data.size() / bytesPerFrame : 0;
}

float PcmBuffer::rmsLevel() const
{
    // Every channel counts, so a silent second channel lowers the level: 0.5 and 0 give about
    // 0.35.
    const qsizetype samples = frameCount() * m_format.channelCount;
    if (samples < 1)
        return 0;
    double sum = 0;
    switch (m_format.sampleFormat) {
    case PcmFormat::SampleFormat::float32:
        sum = sumOfSquares<float>(m_data, samples);
        break;
    case PcmFormat::SampleFormat::float64:
        sum = sumOfSquares<double>(m_data, samples);
        break;
    case PcmFormat::SampleFormat::int16:
        sum = sumOfSquares<int16_t>(m_data, samples);
        break;
    case PcmFormat::SampleFormat::int32:
        sum = sumOfSquares<int32_t>(m_data, samples);
        break;
    case PcmFormat::SampleFormat::other:
        return 0;
    }
    return float(std::sqrt(sum / double(samples)));
}

void PcmBuffer::appendMono(std::vector<float>& out) const
{
    const qsizetype frames = frameCount();
    if (frames < 1)
        return;
    switch (m_format.sampleFormat) {
    case PcmFormat::SampleFormat::float32:
        downmix<float>(*this, frames, out);
        break;
    case PcmFormat::SampleFormat::float64:
        downmix<double>(*this, frames, out);
        break;
    case PcmFormat::SampleFormat::int16:
        downmix<int16_t>(*this, frames, out);
        break;
    case PcmFormat::SampleFormat::int32:
        downmix<int32_t>(*this, frames, out);
        break;
    case PcmFormat::SampleFormat::other:
        break;
    }
}
