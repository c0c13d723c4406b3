#pragma once

#include "platform/Result.h"

#include <QString>

#include <cstdint>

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
    // Finalises the header and closes the file; nothing when it is not open.
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    sf_private_tag* m_file = nullptr;
    int m_fd = -1; // ours to close, after libsndfile is done with it
};
