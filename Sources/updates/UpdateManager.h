#pragma once

#include <QObject>
#include <QTimer>

// The process-wide update manager. This build schedules the checks; the release feed
// itself is not consulted yet, so every check reports that updates are unavailable and
// no newer release is ever known.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    static UpdateManager& shared();

    // Schedules one automatic check 5 s later and replaces the repeating hourly timer.
    void startPeriodicChecks();

    bool updateAvailable() const { return m_updateAvailable; }
    // Shows the alert offering the known newer release; with none known, nothing.
    void showUpdateAlert();

    int scheduledEarlyChecks() const { return m_earlyChecks; }
    bool hasRepeatingTimer() const { return m_repeatingTimer != nullptr; }

Q_SIGNALS:
    void updateAvailableChanged(bool available);
    void checkPerformed(bool automatic);

private:
    explicit UpdateManager(QObject* parent = nullptr);
    void checkForUpdates(bool automatic);

    bool m_updateAvailable = false;
    QTimer* m_repeatingTimer = nullptr;
    int m_earlyChecks = 0;
};
