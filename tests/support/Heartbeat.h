#pragma once

#include <QElapsedTimer>
#include <QTimer>

// A short repeating timer on the main loop. While something is waited for, its ticks show
// that the loop kept answering: a blocked main thread lets none of them fire.
class Heartbeat {
public:
    explicit Heartbeat(int intervalMs = 20)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
        m_clock.start();
    }

    int ticks() const { return m_ticks; }
    // The ticks a loop that always answered would have seen by now, with room for a busy machine.
    int expectedAtLeast() const { return int(m_clock.elapsed() / m_timer.interval()) / 2; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ticks = 0;
};
