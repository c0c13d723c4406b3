/*
 * Writes samples through libsndfile over a file descriptor that the class opens itself. open()
 * must succeed before write(), and opening again closes the former file first. A failed open or
 * write leaves the system's error number in m_errorNumber, from which RecordingWriter recognises a
 * full disk. A hook shared by all writers of the process can refuse a write before it reaches the
 * library.
 */
#include "audio/WavFileWriter.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex refusalMutex;
std::function<int(const QString&, qint64)> refusal;

int refusedWith(const QString& path, qint64 samplesSoFar)
{
    // The lock is held while the hook runs, so the hook must not call setWriteRefusalForTesting():
    // the mutex is not recursive.
    std::lock_guard lock(refusalMutex);
    return refusal ? refusal(path, samplesSoFar) : 0;
}
} // namespace

void WavFileWriter::setWriteRefusalForTesting(std::function<int(const QString& path, qint64 samplesSoFar)> refuse)
{
    std::lock_guard lock(refusalMutex);
    refusal = std::move(refuse);
}

WavFileWriter::~WavFileWriter()
{
    close();
}

Status WavFileWriter::open(const QString& path, int sampleRate)
{
    close();
    m_errorNumber = 0;
    m_samplesWritten = 0;
    // libsndfile would create the file 0644; open it ourselves, private from the start.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Saved at once, because later calls may change errno.
        m_errorNumber = errno;
        return Status::failure(QStringLiteral("Could not create the audio file %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(m_errorNumber))));
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Cleared so that a library failure that sets no errno reads as 0 and not as a leftover from
    // an earlier call.
    errno = 0;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        m_errorNumber = errno;
        const QString why = QString::fromUtf8(sf_strerror(nullptr));
        ::close(fd);
        return Status::failure(QStringLiteral("Could not create the audio file %1: %2").arg(path, why));
    }
    // RecordingWriter depends on this when it reads the file back while it is still open here.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    m_file = file;
    m_fd = fd;
    m_path = path;
    return Status::success();
}

Status WavFileWriter::write(const int16_t* samples, qsizetype count)
{
    if (!m_file)
        return Status::failure(QStringLiteral("The audio file is not open."));
    if (count <= 0)
        return Status::success();
    if (const int refused = refusedWith(m_path, m_samplesWritten)) {
        m_errorNumber = refused;
        return Status::failure(QStringLiteral("Could not write to the audio file: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(refused))));
    }
    errno = 0;
    const sf_count_t written = sf_write_short(m_file, samples, sf_count_t(count));
    // A short write fails as a whole and m_samplesWritten stays put, even though some of the
    // samples may have reached the file.
    if (written != sf_count_t(count)) {
        m_errorNumber = errno;
        return Status::failure(
            QStringLiteral("Could not write to the audio file: %1").arg(QString::fromUtf8(sf_strerror(m_file))));
    }
    m_samplesWritten += written;
    return Status::success();
}

void WavFileWriter::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
