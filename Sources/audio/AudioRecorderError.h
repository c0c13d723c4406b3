#pragma once

#include <QMetaType>
#include <QString>

// A failure of the audio recorder, with the message the user is shown.
class AudioRecorderError {
public:
    enum class Kind {
        invalidInputFormat,
        failedToCreateCaptureInput,
        failedToStartCaptureSession,
        failedToBeginFileRecording,
        missingInputDevice,
        noAudioBuffersReceived,
        // The audio file itself could not be created or written; the message is the
        // writer's own text, passed on unchanged.
        audioFileWriteFailed,
    };

    AudioRecorderError() = default;

    static AudioRecorderError invalidInputFormat(const QString& detail) { return {Kind::invalidInputFormat, detail}; }
    static AudioRecorderError failedToCreateCaptureInput(const QString& detail)
    {
        return {Kind::failedToCreateCaptureInput, detail};
    }
    static AudioRecorderError failedToStartCaptureSession(const QString& detail)
    {
        return {Kind::failedToStartCaptureSession, detail};
    }
    static AudioRecorderError failedToBeginFileRecording(const QString& detail)
    {
        return {Kind::failedToBeginFileRecording, detail};
    }
    static AudioRecorderError missingInputDevice() { return {Kind::missingInputDevice, {}}; }
    static AudioRecorderError noAudioBuffersReceived() { return {Kind::noAudioBuffersReceived, {}}; }
    static AudioRecorderError audioFileWriteFailed(const QString& detail)
    {
        return {Kind::audioFileWriteFailed, detail};
    }

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    // The user-facing message ("Invalid input format: ...", "No audio input device available.", ...).
    QString message() const;

    bool operator==(const AudioRecorderError&) const = default;

private:
    AudioRecorderError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind m_kind = Kind::missingInputDevice;
    QString m_detail;
};

Q_DECLARE_METATYPE(AudioRecorderError)
