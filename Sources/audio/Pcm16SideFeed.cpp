/*
 * Turns each captured buffer into mono 16-bit bytes through one converter, kept for as long as the
 * input format stays the same; invalid, empty or failed input gives an empty array.
 */
#include "audio/Pcm16SideFeed.h"

#include <QtEndian>

QByteArray Pcm16SideFeed::chunk(const PcmBuffer& buffer)
{
    if (buffer.format().validate(QStringLiteral("realtime transcription sample buffer")))
        return {};
    if (buffer.frameCount() == 0)
        return {};
    // A changed format needs a new converter, which starts without the old one's state.
    if (!m_converter || !(m_converter->sourceFormat() == buffer.format())) {
        m_converter = std::make_unique<PcmConverter>(buffer.format(), m_target.sampleRate);
        if (!m_converter->isValid()) {
            // Dropped so that the next buffer tries again.
            m_converter.reset();
            return {};
        }
    }
    m_converted.clear();
    if (!m_converter->convert(buffer, m_converted) || m_converted.empty())
        return {};
    QByteArray bytes(qsizetype(m_converted.size() * sizeof(int16_t)), Qt::Uninitialized);
    qToLittleEndian<int16_t>(m_converted.data(), qsizetype(m_converted.size()), bytes.data());
    return bytes;
}

void Pcm16SideFeed::reset()
{
    m_converter.reset();
    m_converted.clear();
}
