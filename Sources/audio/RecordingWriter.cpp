#include "audio/RecordingWriter.h"

#include "platform/Logging.h"

#include <cstring>

namespace {
QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

RecordingWriter::RecordingWriter(QString filePath) : m_path(std::move(filePath)) {}

std::optional<AudioRecorderError> RecordingWriter::append(const PcmBuffer& buffer)
{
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

    if (!m_created) {
        if (Status opened = m_file.open(m_path, int(m_target.sampleRate)); !opened) {
            m_fileWriteFailed = true;
            return AudioRecorderError::audioFileWriteFailed(opened.error());
        }
        m_created = true;
        qCInfo(lcRecording).noquote() << QStringLiteral("audio file writer created at %1").arg(m_path);
    }

    if (source == m_target) {
        // Already the file format: the bytes go in as they are.
        m_converted.resize(size_t(frames));
        std::memcpy(m_converted.data(), buffer.data().constData(), size_t(frames) * sizeof(int16_t));
        return writeSamples(m_converted.data(), frames);
    }

    if (!m_converter || !(m_converter->sourceFormat() == source)) {
        // A new capture format (the first, or a change mid-recording) gets its own
        // converter; the old one's tail still belongs to the recording.
        if (auto error = flushConverter())
            return error;
        m_converter = std::make_unique<PcmConverter>(source, m_target.sampleRate);
        if (!m_converter->isValid()) {
            m_converter.reset();
            return AudioRecorderError::failedToBeginFileRecording(
                QStringLiteral("Could not create recording converter."));
        }
    }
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
    if (Status written = m_file.write(samples, count); !written) {
        m_fileWriteFailed = true;
        return AudioRecorderError::audioFileWriteFailed(written.error());
    }
    m_recordedFrames += count;
    return std::nullopt;
}

std::optional<AudioRecorderError> RecordingWriter::flushConverter()
{
    if (!m_converter || !m_file.isOpen() || m_fileWriteFailed)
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
    m_finished = true;
    if (flushTail && !m_error)
        flushConverter();
    m_converter.reset();
    m_file.close();
}
