/*
 * Takes captured buffers in turn, converts them where needed and stores them as one mono stream,
 * first in a WAV file and, once the disk refuses that, in memory. append() latches the first error
 * around appendUnlatched(), which opens the file, picks the converter and hands the samples to
 * writeSamples(). m_recordedFrames counts the samples stored in either place, and moveIntoMemory()
 * relies on it to read back what the file took. After finish(), writeHeldAudio() can put held
 * audio on disk.
 */
#include "audio/RecordingWriter.h"

#include "platform/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A refusal without ENOSPC (libsndfile does not always pass it on) counts as a full disk
// when the folder has almost nothing left.
bool diskIsFull(int errorNumber, const QString& path)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return true;
    // The folder is asked, not the file, which does not exist when it was the open that got
    // refused. Less than 1 MiB free counts as full.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    return storage.isValid() && storage.bytesAvailable() < 1024 * 1024;
}
} // namespace

RecordingWriter::RecordingWriter(QString filePath) : m_path(std::move(filePath)) {}

std::optional<AudioRecorderError> RecordingWriter::append(const PcmBuffer& buffer)
{
    // The latch also keeps a converter that has failed or was already flushed from being fed
    // again.
    if (m_error)
        return m_error;
    if (auto error = appendUnlatched(buffer)) {
        m_error = error;
        return error;
    }
    return std::nullopt;
}

std::optional<AudioRecorderError> RecordingWriter::appendUnlatched(const PcmBuffer& buffer)
{
    if (m_path.isEmpty())
        return AudioRecorderError::failedToBeginFileRecording(QStringLiteral("Missing temporary output URL."));
    if (m_finished)
        return AudioRecorderError::failedToBeginFileRecording(QStringLiteral("Audio file writer was not initialized."));
    const PcmFormat& source = buffer.format();
    if (auto error = source.validate(QStringLiteral("capture sample buffer")))
        return error;
    const qsizetype frames = buffer.frameCount();
    if (frames == 0)
        return std::nullopt;

    if (!m_loggedCaptureFormat) {
        m_loggedCaptureFormat = true;
        qCInfo(lcRecording).noquote()
            << QStringLiteral("capture audio format source=%1 %2Hz %3 ch interleaved=%4 target=%5 %6Hz %7 ch "
                              "interleaved=%8 conversion=%9")
                   .arg(source.sampleFormatName(), QString::number(source.sampleRate, 'f', 0))
                   .arg(source.channelCount)
                   .arg(boolText(source.interleaved), m_target.sampleFormatName(),
                        QString::number(m_target.sampleRate, 'f', 0))
                   .arg(m_target.channelCount)
                   .arg(boolText(m_target.interleaved), boolText(!(source == m_target)));
    }

    // After a move into memory m_created is false again, so it is m_inMemory that keeps the file
    // from being opened anew.
    if (!m_created && !m_inMemory) {
        if (Status opened = m_file.open(m_path, int(m_target.sampleRate)); !opened) {
            const int errorNumber = m_file.lastErrorNumber();
            // A folder that refuses the file for want of space still has the recording
            // held in memory; any other refusal (a folder not ours) ends it.
            if (!diskIsFull(errorNumber, m_path) || !moveIntoMemory(errorNumber)) {
                m_fileWriteFailed = true;
                return AudioRecorderError::audioFileWriteFailed(opened.error());
            }
        } else {
            m_created = true;
            qCInfo(lcRecording).noquote() << QStringLiteral("audio file writer created at %1").arg(m_path);
        }
    }

    if (source == m_target) {
        // Already the file format: the bytes go in as they are.
        m_converted.resize(size_t(frames));
        // Equal formats mean mono 16-bit samples, so a frame is 2 bytes: 160 frames copy 320
        // bytes.
        std::memcpy(m_converted.data(), buffer.data().constData(), size_t(frames) * sizeof(int16_t));
        return writeSamples(m_converted.data(), frames);
    }

    if (!m_converter || !(m_converter->sourceFormat() == source)) {
        // A new capture format (the first, or a change mid-recording) gets its own
        // converter; the old one's tail still belongs to the recording.
        if (auto error = flushConverter())
            return error;
        // Replaced only after the flush above, since a flushed resampler takes no more input.
        m_converter = std::make_unique<PcmConverter>(source, m_target.sampleRate);
        if (!m_converter->isValid()) {
            m_converter.reset();
            return AudioRecorderError::failedToBeginFileRecording(
                QStringLiteral("Could not create recording converter."));
        }
    }
    // convert() appends, so the samples of the previous buffer have to go first.
    m_converted.clear();
    if (Status converted = m_converter->convert(buffer, m_converted); !converted)
        return AudioRecorderError::failedToBeginFileRecording(QStringLiteral("Audio conversion failed: ") +
                                                              converted.error());
    return writeSamples(m_converted.data(), qsizetype(m_converted.size()));
}

std::optional<AudioRecorderError> RecordingWriter::writeSamples(const int16_t* samples, qsizetype count)
{
    if (count == 0)
        return std::nullopt;
    if (!m_inMemory) {
        if (Status written = m_file.write(samples, count); !written) {
            // The refused block has not been counted yet. After a successful move the code falls
            // through and adds the whole block to m_memory, so it is stored and counted once.
            if (!moveIntoMemory(m_file.lastErrorNumber())) {
                m_fileWriteFailed = true;
                return AudioRecorderError::audioFileWriteFailed(written.error());
            }
        } else {
            m_recordedFrames += count;
            return std::nullopt;
        }
    }
    // The limit covers the whole recording, the part read back from the file included: 28,800,000
    // frames. A block that would cross it is refused before any of it is added.
    if (m_recordedFrames + count > maxFramesInMemory)
        return AudioRecorderError::audioFileWriteFailed(
            QStringLiteral("The recording is too long to be held until the disk has room again."));
    m_memory.insert(m_memory.end(), samples, samples + count);
    m_recordedFrames += count;
    return std::nullopt;
}

bool RecordingWriter::moveIntoMemory(int errorNumber)
{
    // Set before the read-back, so diskFull() tells the cause even when that fails.
    m_diskFull = diskIsFull(errorNumber, m_path);
    // What the file took before the refusal is read back: the frames of every write that
    // went through (a write refused half way is not counted).
    m_memory.clear();
    if (m_created && m_recordedFrames > 0) {
        SF_INFO info{};
        SNDFILE* reader = sf_open(QFile::encodeName(m_path).constData(), SFM_READ, &info);
        if (!reader)
            return false;
        // If two writes of 1600 samples went through and a third was refused, 3200 are read back;
        // the third block is still with writeSamples().
        m_memory.resize(size_t(m_recordedFrames));
        const sf_count_t read = sf_read_short(reader, m_memory.data(), sf_count_t(m_recordedFrames));
        sf_close(reader);
        // Fewer samples than were counted would leave a gap in the recording, so the move is given
        // up and the file stays where it is.
        if (read != sf_count_t(m_recordedFrames) || info.channels != 1) {
            m_memory.clear();
            return false;
        }
    }
    // The file is closed and deleted only now that its samples are in m_memory.
    m_file.close();
    if (m_created)
        QFile::remove(m_path);
    m_created = false;
    m_inMemory = true;
    qCWarning(lcRecording, "the disk refused the recording (%s) — holding it in memory",
              m_diskFull ? "the disk is full" : qPrintable(QString::fromLocal8Bit(std::strerror(errorNumber))));
    return true;
}

Status RecordingWriter::writeHeldAudio(const QString& path) const
{
    WavFileWriter file;
    // A failed open returns without removing anything: WavFileWriter refuses an existing path, and
    // that file is not this method's to delete.
    if (Status opened = file.open(path, int(m_target.sampleRate)); !opened)
        return opened;
    // In pieces, so that a disk that fills up half way is told at once.
    constexpr qsizetype piece = 16000;
    // 40000 samples go out as 16000, 16000 and 8000. m_memory is left as it is, so after a failure
    // the call can be repeated with another path.
    for (qsizetype at = 0; at < qsizetype(m_memory.size()); at += piece) {
        const qsizetype n = std::min(piece, qsizetype(m_memory.size()) - at);
        if (Status written = file.write(m_memory.data() + at, n); !written) {
            file.close();
            QFile::remove(path);
            return written;
        }
    }
    file.close();
    return Status::success();
}

std::optional<AudioRecorderError> RecordingWriter::flushConverter()
{
    // The tail needs somewhere to go, an open file or the memory. With neither, or after a failed
    // file write, it is not drained.
    if (!m_converter || (!m_file.isOpen() && !m_inMemory) || m_fileWriteFailed)
        return std::nullopt;
    m_converted.clear();
    if (Status flushed = m_converter->flush(m_converted); !flushed)
        return AudioRecorderError::failedToBeginFileRecording(QStringLiteral("Audio conversion failed: ") +
                                                              flushed.error());
    return writeSamples(m_converted.data(), qsizetype(m_converted.size()));
}

void RecordingWriter::finish(bool flushTail)
{
    if (m_finished)
        return;
    // Set first, so append() is refused from now on. flushConverter() does not look at this flag
    // and can still write the tail, for which the file has to stay open until the end.
    m_finished = true;
    if (flushTail && !m_error)
        flushConverter();
    m_converter.reset();
    m_file.close();
}
