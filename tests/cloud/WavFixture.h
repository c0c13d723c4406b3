#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Builds RIFF/WAVE files chunk by chunk, so tests can make the odd ones a recorder
// never writes (chunks out of order, sizes past the end, extra chunks).
class WavFixture {
public:
    static QByteArray u16(quint16 v)
    {
        const char bytes[] = {char(v & 0xff), char(v >> 8)};
        return QByteArray(bytes, 2);
    }
    static QByteArray u32(quint32 v)
    {
        const char bytes[] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        return QByteArray(bytes, 4);
    }
    // A 16-byte PCM "fmt " body.
    static QByteArray fmtBody(quint16 channels, quint32 sampleRate)
    {
        return u16(1) + u16(channels) + u32(sampleRate) + u32(sampleRate * channels * 2) + u16(channels * 2) + u16(16);
    }
    static QByteArray samples(int count)
    {
        QByteArray pcm;
        for (int i = 0; i < count; ++i)
            pcm += u16(static_cast<quint16>(i * 7));
        return pcm;
    }

    WavFixture& chunk(const QByteArray& id, const QByteArray& body) { return chunk(id, body, body.size()); }
    // A chunk whose declared size differs from its body.
    WavFixture& chunk(const QByteArray& id, const QByteArray& body, quint32 declaredSize)
    {
        m_chunks += id + u32(declaredSize) + body;
        return *this;
    }
    WavFixture& raw(const QByteArray& bytes)
    {
        m_chunks += bytes;
        return *this;
    }
    QByteArray bytes() const { return "RIFF" + u32(4 + m_chunks.size()) + "WAVE" + m_chunks; }

    // The recorder's own form: 44-byte header, 16 kHz mono 16-bit.
    static QByteArray recording(const QByteArray& pcm)
    {
        return WavFixture().chunk("fmt ", fmtBody(1, 16000)).chunk("data", pcm).bytes();
    }

private:
    QByteArray m_chunks;
};
