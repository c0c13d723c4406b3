#include "updates/UpdateManager.h"

#include "platform/Logging.h"

UpdateManager& UpdateManager::shared()
{
    static UpdateManager* manager = new UpdateManager;
    return *manager;
}

UpdateManager::UpdateManager(QObject* parent) : QObject(parent) {}

void UpdateManager::startPeriodicChecks()
{
    ++m_earlyChecks;
    QTimer::singleShot(5000, this, [this] { checkForUpdates(true); });
    delete m_repeatingTimer;
    m_repeatingTimer = new QTimer(this);
    m_repeatingTimer->setInterval(3600 * 1000);
    connect(m_repeatingTimer, &QTimer::timeout, this, [this] { checkForUpdates(true); });
    m_repeatingTimer->start();
}

void UpdateManager::checkForUpdates(bool automatic)
{
    qCInfo(lcApp, "Update check skipped: this build does not read the release feed");
    Q_EMIT checkPerformed(automatic);
}

void UpdateManager::showUpdateAlert()
{
    if (!m_updateAvailable)
        qCInfo(lcApp, "No newer release is known; no update alert to show");
}
