/*
 * Cuts a byte stream into fixed-size PCM buffers and, once an end time is set, drops the frames
 * past it. Each write refines the estimated capture time of the first frame, trims to the end,
 * queues the bytes and delivers the full buffers. The end check comes last, so the callback finds
 * the earlier audio delivered or queued. There is no lock, so writes, endAt and flush must not
 * overlap.
 */
#include "audio/CaptureSink.h"

#include <algorithm>
#include <utility>

CaptureSink::CaptureSink(const PcmFormat& format, int framesPerBuffer, std::function<void(PcmBuffer)> deliver,
                         QObject* parent)
    : QIODevice(parent), m_format(format), m_bufferBytes(qint64(std::max(framesPerBuffer, 1)) * format.bytesPerFrame()),
      m_deliver(std::move(deliver))
{
}

void CaptureSink::flush()
{
    const qint64 frameBytes = m_format.bytesPerFrame();
    if (frameBytes > 0) {
        // Rounds down to whole frames: with 4-byte frames, 10 pending bytes deliver 8, and the
        // clear below discards the other 2.
        const qint64 whole = m_pending.size() / frameBytes * frameBytes;
        if (whole > 0)
            m_deliver(PcmBuffer(m_format, m_pending.left(whole)));
    }
    m_pending.clear();
}

void CaptureSink::endAt(Clock::time_point stop, std::function<void()> reached)
{
    m_end = stop;
    m_reached = std::move(reached);
    // The frames may all be here already, and then no later write is needed to report the end.
    checkEnd();
}

std::optional<qint64> CaptureSink::endFrames() const
{
    if (!m_end || !m_origin || m_format.sampleRate <= 0)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(*m_end - *m_origin).count();
    return std::max<qint64>(0, qint64(seconds * m_format.sampleRate));
}

void CaptureSink::checkEnd()
{
    const std::optional<qint64> end = endFrames();
    if (!end || m_framesArrived < *end || !m_reached)
        return;
    // Emptied before the call, so the callback runs once even if it leads back here.
    std::function<void()> reached = std::exchange(m_reached, nullptr);
    reached();
}

qint64 CaptureSink::readData(char*, qint64)
{
    return -1;
}

qint64 CaptureSink::writeData(const char* data, qint64 size)
{
    if (size <= 0)
        return 0;
    if (m_bufferBytes <= 0) {
        // A format the recorder cannot read still arrives as a buffer, so that the file
        // path reports it.
        m_deliver(PcmBuffer(m_format, QByteArray(data, size)));
        return size;
    }
    const qint64 frameBytes = m_format.bytesPerFrame();
    const qint64 frames = size / frameBytes;
    m_framesArrived += frames;
    if (m_format.sampleRate > 0) {
        const auto arrived = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(m_framesArrived) / m_format.sampleRate));
        // Arrival time minus the length of all frames so far: 4800 frames at 48000 Hz that are
        // complete at 0.13 s put the first at 0.03 s. Delays only make this later, so the earliest
        // result is kept.
        const Clock::time_point origin = Clock::now() - arrived;
        if (!m_origin || origin < *m_origin)
            m_origin = origin;
    }
    qint64 taken = size;
    // With the end at 1000 frames, 900 taken and 480 arriving, 100 are kept.
    if (const std::optional<qint64> end = endFrames(); end && *end - m_framesTaken < frames)
        taken = std::max<qint64>(*end - m_framesTaken, 0) * frameBytes;
    m_framesTaken += taken / frameBytes;
    m_pending.append(data, taken);
    qint64 offset = 0;
    while (m_pending.size() - offset >= m_bufferBytes) {
        m_deliver(PcmBuffer(m_format, m_pending.mid(offset, m_bufferBytes)));
        offset += m_bufferBytes;
    }
    m_pending.remove(0, offset);
    checkEnd();
    return size;
}
