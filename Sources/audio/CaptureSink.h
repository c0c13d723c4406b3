#pragma once

#include "audio/PcmBuffer.h"

#include <QIODevice>

#include <functional>

// The device QAudioSource writes captured bytes into. Qt hands the audio over in pieces
// of any size; the sink cuts it into buffers of a fixed number of frames, so the level,
// the side feed and the watchdog see the same rhythm whatever the backend does. Called on
// whatever thread the audio source writes from; `deliver` must be safe there.
class CaptureSink : public QIODevice {
    Q_OBJECT
public:
    CaptureSink(const PcmFormat& format, int framesPerBuffer, std::function<void(PcmBuffer)> deliver,
                QObject* parent = nullptr);

    // Hands on the frames still waiting for a full buffer (once the source has stopped).
    void flush();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    PcmFormat m_format;
    qint64 m_bufferBytes;
    std::function<void(PcmBuffer)> m_deliver;
    QByteArray m_pending;
};
