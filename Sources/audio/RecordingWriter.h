#pragma once

#include "audio/AudioRecorderError.h"
#include "audio/PcmBuffer.h"
#include "audio/PcmConverter.h"
#include "audio/WavFileWriter.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The run audio file of one recording: every captured buffer is appended to a 16 kHz
// mono 16-bit WAV file, converted when it has another format. The file is created by the
// first buffer that has frames. After the first failure every later append fails with
// that same error. Used on the recorder's sample thread only.
class RecordingWriter {
public:
    explicit RecordingWriter(QString filePath);

    std::optional<AudioRecorderError> append(const PcmBuffer& buffer);
    // Ends the recording: with `flushTail`, what the resampler still holds goes into the
    // file first. Closes the file (its header is final then).
    void finish(bool flushTail);

    const QString& filePath() const { return m_path; }
    qint64 recordedFrameCount() const { return m_recordedFrames; }
    // The file exists on disk (it was created by a buffer).
    bool hasFile() const { return m_created; }
    const std::optional<AudioRecorderError>& storedError() const { return m_error; }
    // The file itself could not be created or written, so what it holds is not to be trusted.
    bool fileWriteFailed() const { return m_fileWriteFailed; }

private:
    std::optional<AudioRecorderError> appendUnlatched(const PcmBuffer& buffer);
    std::optional<AudioRecorderError> flushConverter();
    std::optional<AudioRecorderError> writeSamples(const int16_t* samples, qsizetype count);

    const PcmFormat m_target = PcmFormat::recordingTarget();
    QString m_path;
    WavFileWriter m_file;
    bool m_created = false;
    bool m_finished = false;
    std::unique_ptr<PcmConverter> m_converter; // keyed by its source format
    std::vector<int16_t> m_converted;
    qint64 m_recordedFrames = 0;
    bool m_loggedCaptureFormat = false;
    std::optional<AudioRecorderError> m_error;
    bool m_fileWriteFailed = false;
};
