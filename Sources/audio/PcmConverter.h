#pragma once

#include "audio/PcmBuffer.h"
#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

// Converts captured PCM of one format to mono 16-bit samples at another rate: the
// channels are averaged, the rate is changed with libsoxr and the result rounded to
// 16 bits. The resampler keeps its state from buffer to buffer, so consecutive buffers
// give one continuous signal. Not thread-safe.
class PcmConverter {
public:
    // `source` must be a valid format (see PcmFormat::validate).
    PcmConverter(const PcmFormat& source, double targetRate);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // False when the resampler could not be created.
    bool isValid() const { return m_valid; }
    const PcmFormat& sourceFormat() const { return m_source; }

    // Appends the converted samples of `buffer` (which has the source format) to `out`.
    // While the resampler's filter fills, a short buffer may yield nothing; that is normal.
    Status convert(const PcmBuffer& buffer, std::vector<int16_t>& out);
    // Appends what the resampler still holds once the input has ended; convert() must not
    // be called afterwards.
    Status flush(std::vector<int16_t>& out);

private:
    Status resample(const float* input, size_t frames, std::vector<int16_t>& out);

    PcmFormat m_source;
    double m_ratio = 1;
    soxr* m_soxr = nullptr;
    bool m_valid = false;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};
