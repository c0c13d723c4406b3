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
// that same error. A file the disk stops taking (a full disk) does not end the recording:
// what it holds is read back and the recording goes on in memory, up to
// maxFramesInMemory, to be written out in one piece when it ends. Used on the recorder's
// sample thread only.
class RecordingWriter {
public:
    // 30 minutes of 16 kHz mono 16-bit audio: 57.6 MB.
    static constexpr qint64 maxFramesInMemory = qint64(16000) * 60 * 30;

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
    // The disk refused the file and the recording is held in memory since.
    bool heldInMemory() const { return m_inMemory; }
    // The refusal was a full disk (or a full quota).
    bool diskFull() const { return m_diskFull; }
    // Writes the recording held in memory, in one piece, as a new file at `path`.
    Status writeHeldAudio(const QString& path) const;

private:
    std::optional<AudioRecorderError> appendUnlatched(const PcmBuffer& buffer);
    std::optional<AudioRecorderError> flushConverter();
    std::optional<AudioRecorderError> writeSamples(const int16_t* samples, qsizetype count);
    // Takes the recording into memory after the file was refused; false when what the
    // file holds cannot be read back.
    bool moveIntoMemory(int errorNumber);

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
    bool m_inMemory = false;
    bool m_diskFull = false;
    std::vector<int16_t> m_memory;
};
