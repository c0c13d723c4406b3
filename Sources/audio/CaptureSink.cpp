#include "audio/CaptureSink.h"

#include <algorithm>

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
        const qint64 whole = m_pending.size() / frameBytes * frameBytes;
        if (whole > 0)
            m_deliver(PcmBuffer(m_format, m_pending.left(whole)));
    }
    m_pending.clear();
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
    m_pending.append(data, size);
    qint64 offset = 0;
    while (m_pending.size() - offset >= m_bufferBytes) {
        m_deliver(PcmBuffer(m_format, m_pending.mid(offset, m_bufferBytes)));
        offset += m_bufferBytes;
    }
    m_pending.remove(0, offset);
    return size;
}
