#pragma once

#include "platform/Result.h"

#include <QString>

#include <cstdint>
#include <functional>

struct sf_private_tag;

// A mono 16-bit PCM WAV file written with libsndfile. The file is created new with mode
// 0600 (an existing file or link at the path is refused), and its header is brought up
// to date after every write, so what has been written stays readable even if the
// process ends without closing it. Not thread-safe.
class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    Status open(const QString& path, int sampleRate);
    Status write(const int16_t* samples, qsizetype count);
    // The error number of the last refused open or write (ENOSPC for a full disk); 0 when
    // it was not the system's refusal.
    int lastErrorNumber() const { return m_errorNumber; }
    // Has writes refused with the returned error number (0: written), asked with the
    // file's path and the samples it holds so far; stands for a disk that fills up.
    // Tests only.
    static void setWriteRefusalForTesting(std::function<int(const QString& path, qint64 samplesSoFar)> refusal);
    // Finalises the header and closes the file; nothing when it is not open.
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    sf_private_tag* m_file = nullptr;
    int m_fd = -1; // ours to close, after libsndfile is done with it
    QString m_path;
    int m_errorNumber = 0;
    qint64 m_samplesWritten = 0;
};
