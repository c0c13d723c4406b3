#pragma once

#include "support/OwnTimeClock.h"

#include <QTimer>

#include <algorithm>
#include <string>

// A short repeating timer on the main loop. While something is waited for, its ticks show
// that the loop kept answering: a blocked main thread lets none of them fire. They are
// judged against the time the main thread slept (OwnTimeClock): a loop sleeps only until
// its next tick, so a long sleep without ticks is a wait that held it up. Time spent
// waiting for a CPU, or running (the work itself, slow under the sanitisers), is no such
// wait.
class Heartbeat {
public:
    explicit Heartbeat(int intervalMs = 20)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            const qint64 now = m_clock.elapsedMs();
            m_longestGapMs = std::max(m_longestGapMs, now - m_lastTickMs);
            m_lastTickMs = now;
        });
        m_timer.start();
        m_clock.start();
    }

    int ticks() const { return m_ticks; }
    // The ticks a loop that always answered would have seen in the time it slept, with room.
    int expectedAtLeast() const { return int(sleptMs() / m_timer.interval()) / 2; }
    // The longest the loop went without a tick, the last stretch up to now included.
    qint64 longestGapMs() const { return std::max(m_longestGapMs, m_clock.elapsedMs() - m_lastTickMs); }
    // The main thread's own time since the heartbeat began, and what waiting for a CPU added.
    qint64 elapsedMs() const { return m_clock.elapsedMs(); }
    qint64 queuedMs() const { return m_clock.queuedMs(); }
    qint64 sleptMs() const { return std::max<qint64>(0, m_clock.elapsedMs() - m_clock.onCpuMs()); }
    // For a failure message: what the loop did against what it had time for.
    std::string describe() const
    {
        return std::to_string(m_ticks) + " ticks in " + std::to_string(elapsedMs()) +
               " ms of the main thread's own time, " + std::to_string(sleptMs()) + " ms of it asleep (" +
               std::to_string(queuedMs()) + " ms more waiting for a CPU), the longest gap " +
               std::to_string(longestGapMs()) + " ms";
    }

private:
    QTimer m_timer;
    OwnTimeClock m_clock;
    int m_ticks = 0;
    qint64 m_lastTickMs = 0;
    qint64 m_longestGapMs = 0;
};
