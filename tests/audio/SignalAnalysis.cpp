/*
 * Turns recorded or generated audio into plain sample vectors and measures them, so that tests can
 * compare a tone's pitch and level with what was played. Samples of several channels stay
 * interleaved throughout; the measuring functions walk the vector as one sequence and know nothing
 * of channels.
 */
#include "SignalAnalysis.h"

#include <QFile>
#include <QtEndian>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace SignalAnalysis {

WavContents readWav(const QString& path)
{
    WavContents out;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        out.error = QString::fromUtf8(sf_strerror(nullptr));
        return out;
    }
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    out.format = info.format;
    out.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_read_short(file, out.samples.data(), sf_count_t(out.samples.size()));
    // A file that ends before its header's frame count leaves fewer samples, so the vector shrinks
    // to what was really read.
    out.samples.resize(size_t(read));
    sf_close(file);
    out.ok = true;
    return out;
}

double zeroCrossingFrequency(const std::vector<int16_t>& samples, double sampleRate, size_t skip)
{
    if (samples.size() <= skip + 2)
        return 0;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = skip + 1; i < samples.size(); ++i) {
        // Zero counts as positive, so a sample of exactly 0 does not add a crossing of its own.
        const bool crossed = (samples[i - 1] < 0) != (samples[i] < 0);
        if (!crossed)
            continue;
        if (crossings == 0)
            first = i;
        last = i;
        ++crossings;
    }
    // A 1000 Hz tone at 16000 Hz crosses every 8 samples, so 11 crossings span 80 samples: 10 / 2
    // / (80 / 16000) = 1000.
    if (crossings < 3)
        return 0;
    // Two crossings per period, measured between the first and the last crossing.
    return double(crossings - 1) / 2.0 / (double(last - first) / sampleRate);
}

double rms(const std::vector<int16_t>& samples, size_t skip)
{
    if (samples.size() <= skip)
        return 0;
    double sum = 0;
    for (size_t i = skip; i < samples.size(); ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(samples.size() - skip));
}

std::vector<int16_t> fromLittleEndian(const QByteArray& bytes)
{
    // The integer division drops an odd byte at the end.
    std::vector<int16_t> out(size_t(bytes.size()) / 2);
    qFromLittleEndian<int16_t>(bytes.constData(), qsizetype(out.size()), out.data());
    return out;
}

std::vector<float> sineFloat(double sampleRate, int channels, double seconds, double frequency, double amplitude,
                             double rightGain)
{
    const size_t frames = size_t(std::llround(sampleRate * seconds));
    std::vector<float> out(frames * size_t(channels));
    for (size_t f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * double(f) / sampleRate);
        for (int c = 0; c < channels; ++c)
            out[f * size_t(channels) + size_t(c)] = float(c == 0 ? v : v * rightGain);
    }
    return out;
}

} // namespace SignalAnalysis
