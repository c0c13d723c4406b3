/*
 * Arms one wait at a time and ends it through fire(), called by the timer or by the network's
 * return. Scheduled timers are not cancelled; each carries its round number, and fire() ignores it
 * once m_round has moved on.
 */
#include "cloud/SessionRestoreRetry.h"

#include "platform/NetworkReachability.h"
#include "platform/Scheduler.h"

#include <algorithm>

SessionRestoreRetry::SessionRestoreRetry(NetworkReachability* network, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_network(network), m_scheduler(scheduler)
{
    if (m_network) {
        connect(m_network, &NetworkReachability::onlineChanged, this, [this](bool online) {
            if (!online || !m_waiting)
                return;
            // The network is back: try now, and wait from the start of the sequence after that.
            m_nextWaitMs = firstWaitMs;
            fire(m_round);
        });
    }
}

void SessionRestoreRetry::start()
{
    if (m_waiting)
        return;
    m_waiting = true;
    const quint64 round = ++m_round;
    const int waitMs = m_nextWaitMs;
    // Successive waits are 5, 10, 20, 40, 80, 160 and then 300 s, where 320 is capped.
    m_nextWaitMs = std::min(m_nextWaitMs * 2, longestWaitMs);
    m_scheduler.schedule(waitMs / 1000.0, this, [this, round] { fire(round); });
}

void SessionRestoreRetry::stop()
{
    m_waiting = false;
    ++m_round;
    m_nextWaitMs = firstWaitMs;
}

void SessionRestoreRetry::fire(quint64 round)
{
    if (!m_waiting || round != m_round)
        return;
    // Cleared before the signal, so a directly connected slot can call start() again.
    m_waiting = false;
    ++m_round;
    Q_EMIT due();
}
