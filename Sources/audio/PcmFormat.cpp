/*
 * Describes a PCM layout and derives sizes, texts and a verdict from it. fromAudioFormat() maps a
 * Qt format onto the struct, and a sample format without an equivalent becomes
 * SampleFormat::other. That value has a sample size of 0, which carries through to bytesPerFrame()
 * and bitDepth(), and validate() turns it into an error before RecordingWriter works with the
 * format.
 */
#include "audio/PcmFormat.h"

#include <QAudioFormat>

PcmFormat PcmFormat::fromAudioFormat(const QAudioFormat& format)
{
    PcmFormat out;
    switch (format.sampleFormat()) {
    case QAudioFormat::Int16:
        out.sampleFormat = SampleFormat::int16;
        break;
    case QAudioFormat::Int32:
        out.sampleFormat = SampleFormat::int32;
        break;
    case QAudioFormat::Float:
        out.sampleFormat = SampleFormat::float32;
        break;
    // QAudioFormat::UInt8 lands here, for instance, since SampleFormat has no unsigned 8-bit
    // value; validate() rejects the result later.
    default:
        out.sampleFormat = SampleFormat::other;
        break;
    }
    out.sampleRate = format.sampleRate();
    out.channelCount = format.channelCount();
    out.interleaved = true; // Qt Multimedia only delivers interleaved frames
    return out;
}

int PcmFormat::bytesPerSample() const
{
    switch (sampleFormat) {
    case SampleFormat::float32:
    case SampleFormat::int32:
        return 4;
    case SampleFormat::float64:
        return 8;
    case SampleFormat::int16:
        return 2;
    case SampleFormat::other:
        break;
    }
    // The 0 makes bytesPerFrame() 0 as well, by which the PcmConverter constructor refuses the
    // format.
    return 0;
}

QString PcmFormat::sampleFormatName() const
{
    switch (sampleFormat) {
    case SampleFormat::float32:
        return QStringLiteral("float32");
    case SampleFormat::float64:
        return QStringLiteral("float64");
    case SampleFormat::int16:
        return QStringLiteral("int16");
    case SampleFormat::int32:
        return QStringLiteral("int32");
    case SampleFormat::other:
        break;
    }
    return QStringLiteral("other");
}

QString PcmFormat::settingsText() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // For interleaved 16-bit stereo at 48 kHz this reads sampleRate=48000, channels=2,
    // bitDepth=16, isFloat=false and isNonInterleaved=false.
    return QStringLiteral("{format=lpcm, sampleRate=%1, channels=%2, bitDepth=%3, isFloat=%4, isBigEndian=false, "
                          "isNonInterleaved=%5}")
        .arg(QString::number(sampleRate, 'f', 0))
        .arg(channelCount)
        .arg(bitDepth())
        .arg(flag(isFloat()), flag(!interleaved));
}

std::optional<AudioRecorderError> PcmFormat::validate(const QString& context) const
{
    if (sampleFormat == SampleFormat::other)
        return AudioRecorderError::invalidInputFormat(context + QStringLiteral(" is not PCM (commonFormat=") +
                                                      sampleFormatName() + QStringLiteral(", settings=") +
                                                      settingsText() + QStringLiteral(")."));
    if (channelCount <= 0)
        return AudioRecorderError::invalidInputFormat(context + QStringLiteral(" reported zero channels."));
    // Written as a negated comparison so that a NaN rate fails too; a test for sampleRate <= 0
    // would let it pass.
    if (!(sampleRate > 0))
        return AudioRecorderError::invalidInputFormat(context + QStringLiteral(" reported an invalid sample rate (") +
                                                      QString::number(sampleRate) + QStringLiteral(")."));
    return std::nullopt;
}
