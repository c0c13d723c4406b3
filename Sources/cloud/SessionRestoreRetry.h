#pragma once

#include <QObject>

class NetworkReachability;
class Scheduler;

// When the start could not restore a stored sign-in because the service was out of reach
// (the laptop's Wi-Fi connects after login), says when to try again: at once when the
// network comes, and otherwise after a growing wait (5 s, doubling, at most 5 min), so it
// works also where the system tells nothing about the network. Main thread.
class SessionRestoreRetry : public QObject {
    Q_OBJECT
public:
    // `network`: none, the waits alone. Both must outlive the object.
    SessionRestoreRetry(NetworkReachability* network, Scheduler& scheduler, QObject* parent = nullptr);

    // Waits for the next try: the network coming, or the next wait of the sequence
    // (each call after a failed try waits longer). due() follows once.
    void start();
    // No more tries; the next start() begins the sequence again.
    void stop();
    bool isWaiting() const { return m_waiting; }

    static constexpr int firstWaitMs = 5000;
    static constexpr int longestWaitMs = 300000;

Q_SIGNALS:
    void due();

private:
    void fire(quint64 round);

    NetworkReachability* m_network;
    Scheduler& m_scheduler;
    bool m_waiting = false;
    int m_nextWaitMs = firstWaitMs;
    // Counts the waits, so a timer of an earlier one does nothing.
    quint64 m_round = 0;
};
