#pragma once

#include "audio/AudioRecorderError.h"

#include <QString>

#include <optional>

class QAudioFormat;

// The layout of captured or converted linear PCM.
struct PcmFormat {
    enum class SampleFormat { float32, float64, int16, int32, other };

    SampleFormat sampleFormat = SampleFormat::other;
    double sampleRate = 0;
    int channelCount = 0;
    // Interleaved: the channels of one frame lie side by side. Otherwise each channel's
    // samples form one block, the blocks back to back.
    bool interleaved = true;

    // The run audio file: 16 kHz, mono, 16-bit signed, interleaved.
    static PcmFormat recordingTarget() { return {SampleFormat::int16, 16000, 1, true}; }
    // The realtime side feed: 24 kHz, mono, 16-bit signed, interleaved.
    static PcmFormat pcm16Target() { return {SampleFormat::int16, 24000, 1, true}; }
    static PcmFormat fromAudioFormat(const QAudioFormat& format);

    // 0 for a sample format that is not accepted.
    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    bool isFloat() const { return sampleFormat == SampleFormat::float32 || sampleFormat == SampleFormat::float64; }
    int bitDepth() const { return bytesPerSample() * 8; }

    QString sampleFormatName() const;
    // The format's settings as one line of text, for messages and logs.
    QString settingsText() const;

    // Whether the format is usable PCM: an accepted sample format, at least one channel,
    // a positive rate. The error's message starts with `context` (the path that checked).
    std::optional<AudioRecorderError> validate(const QString& context) const;

    bool operator==(const PcmFormat&) const = default;
};
