/*
 * Averages each buffer to mono floats and rounds them to 16 bits, with libsoxr in between when the
 * rates differ. convert() feeds the stream buffer by buffer and flush() drains it at the end. A
 * null m_soxr with m_valid true marks the case without resampling, so it takes both fields to tell
 * that case from a failed setup. m_mono and m_resampled are scratch space reused between calls.
 */
#include "audio/PcmConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace {

inline int16_t toInt16(float v)
{
    // Scaling by 32768 maps -1.0 to -32768 and 0.5 to 16384, but 1.0 to 32768, one more than
    // int16_t holds, so the clamp has to come before the cast.
    const long scaled = std::lrint(double(v) * 32768.0);
    return int16_t(std::clamp(scaled, -32768L, 32767L));
}

void appendInt16(const float* samples, size_t count, std::vector<int16_t>& out)
{
    const size_t start = out.size();
    out.resize(start + count);
    // Taken after resize(), which may move the storage.
    int16_t* dst = out.data() + start;
    for (size_t i = 0; i < count; ++i)
        dst[i] = toInt16(samples[i]);
}

} // namespace

PcmConverter::PcmConverter(const PcmFormat& source, double targetRate) : m_source(source)
{
    if (source.sampleRate <= 0 || targetRate <= 0 || source.bytesPerFrame() <= 0)
        return;
    m_ratio = targetRate / source.sampleRate;
    if (source.sampleRate == targetRate) {
        m_valid = true; // only the channels and the sample format change
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // One channel, because the averaging to mono happens before the resampling.
    m_soxr = soxr_create(source.sampleRate, targetRate, 1, &error, &io, &quality, &runtime);
    m_valid = m_soxr && !error;
}

PcmConverter::~PcmConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

Status PcmConverter::convert(const PcmBuffer& buffer, std::vector<int16_t>& out)
{
    if (!m_valid)
        return Status::failure(QStringLiteral("the converter is not ready"));
    m_mono.clear();
    buffer.appendMono(m_mono);
    if (m_mono.empty())
        return Status::success();
    if (!m_soxr) {
        appendInt16(m_mono.data(), m_mono.size(), out);
        return Status::success();
    }
    return resample(m_mono.data(), m_mono.size(), out);
}

Status PcmConverter::flush(std::vector<int16_t>& out)
{
    if (!m_soxr)
        return Status::success();
    // A null input tells libsoxr that the stream has ended; it then hands out the tail
    // that its filter still holds.
    m_resampled.resize(4096);
    for (;;) {
        size_t produced = 0;
        if (soxr_error_t error =
                soxr_process(m_soxr, nullptr, 0, nullptr, m_resampled.data(), m_resampled.size(), &produced))
            return Status::failure(QString::fromUtf8(error));
        if (produced == 0)
            return Status::success();
        appendInt16(m_resampled.data(), produced, out);
    }
}

Status PcmConverter::resample(const float* input, size_t frames, std::vector<int16_t>& out)
{
    // Room for the expected output plus 32 spare samples: 480 frames from 48 kHz to 16 kHz need
    // 160 + 32 = 192. If more comes out, the loop below fetches it.
    const size_t capacity = size_t(std::ceil(double(frames) * m_ratio)) + 32;
    if (m_resampled.size() < capacity)
        m_resampled.resize(capacity);
    size_t consumed = 0;
    for (;;) {
        size_t used = 0;
        size_t produced = 0;
        if (soxr_error_t error = soxr_process(m_soxr, input + consumed, frames - consumed, &used, m_resampled.data(),
                                              m_resampled.size(), &produced))
            return Status::failure(QString::fromUtf8(error));
        consumed += used;
        appendInt16(m_resampled.data(), produced, out);
        // Go on while input is left or the output buffer came back full (more may wait).
        if (consumed >= frames && produced < m_resampled.size())
            return Status::success();
        // With no progress on either side another round would change nothing, so this keeps the
        // loop from spinning.
        if (used == 0 && produced == 0)
            return Status::success();
    }
}
