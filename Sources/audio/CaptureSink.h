#pragma once

#include "audio/PcmBuffer.h"

#include <QIODevice>

#include <chrono>
#include <functional>
#include <optional>

// The device the record stream writes captured bytes into. The sound server hands the
// audio over in pieces of any size; the sink cuts it into buffers of a fixed number of
// frames, so the level, the side feed and the watchdog see the same rhythm whatever the
// server does. Called on whatever thread the stream writes from; `deliver` must be safe
// there.
class CaptureSink : public QIODevice {
    Q_OBJECT
public:
    CaptureSink(const PcmFormat& format, int framesPerBuffer, std::function<void(PcmBuffer)> deliver,
                QObject* parent = nullptr);

    using Clock = std::chrono::steady_clock;

    // Hands on the frames still waiting for a full buffer (once the source has stopped).
    void flush();

    // Ends the audio at `stop`: what was captured after it is dropped, and `reached` runs
    // (on the writing thread, at most once, possibly before this returns) as soon as every
    // frame captured up to it has arrived. When each frame was captured is estimated from
    // the arrivals: the newest frame of a write was captured at the latest when it arrived,
    // so the estimate never keeps audio from after the stop.
    void endAt(Clock::time_point stop, std::function<void()> reached);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    PcmFormat m_format;
    qint64 m_bufferBytes;
    std::function<void(PcmBuffer)> m_deliver;
    QByteArray m_pending;

    // Frames that arrived so far, and those handed on (or waiting in m_pending).
    qint64 m_framesArrived = 0;
    qint64 m_framesTaken = 0;
    // The earliest moment the first frame can have been captured, by the arrivals so far.
    std::optional<Clock::time_point> m_origin;
    std::optional<Clock::time_point> m_end;
    std::function<void()> m_reached;

    // How many frames were captured up to the end; none before the first arrival.
    std::optional<qint64> endFrames() const;
    void checkEnd();
};
