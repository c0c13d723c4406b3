#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Helpers for checking recorded and converted audio.
namespace SignalAnalysis {

struct WavContents {
    bool ok = false;
    QString error;
    int sampleRate = 0;
    int channels = 0;
    int format = 0; // libsndfile's SF_FORMAT_* bits
    std::vector<int16_t> samples;
};

// Reads a WAV file back with libsndfile.
WavContents readWav(const QString& path);

// The frequency of a clean tone from its zero crossings (rising and falling), skipping
// `skip` leading samples (a resampler's start-up).
double zeroCrossingFrequency(const std::vector<int16_t>& samples, double sampleRate, size_t skip = 0);
// Root mean square, full scale = 1.0.
double rms(const std::vector<int16_t>& samples, size_t skip = 0);
// The samples of a little-endian PCM16 byte block.
std::vector<int16_t> fromLittleEndian(const QByteArray& bytes);

// A sine of `frequency` Hz and `amplitude` (full scale 1.0) as interleaved frames of the
// given sample type; the second channel, if any, carries the same tone times `rightGain`.
std::vector<float> sineFloat(double sampleRate, int channels, double seconds, double frequency, double amplitude,
                             double rightGain = 1.0);

} // namespace SignalAnalysis
