/*
 * Turns Qt's process-wide network information into a plain online or offline answer. Qt is
 * consulted only after watch() has run, from the constructor or later; before that, or without a
 * backend, the answers are online and an empty name.
 */
#include "platform/QtNetworkReachability.h"

#include "platform/Logging.h"

#include <QNetworkInformation>

#include <utility>

namespace {

QNetworkInformation* loadedBackend()
{
    if (QNetworkInformation* loaded = QNetworkInformation::instance())
        return loaded;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    return QNetworkInformation::instance();
}

bool onlineFor(QNetworkInformation::Reachability reachability)
{
    // Only Disconnected counts as offline; an unknown or merely local reachability still passes as
    // online.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

QtNetworkReachability::QtNetworkReachability(Start start, QObject* parent) : NetworkReachability(parent)
{
    if (start == Start::now)
        watch();
}

void QtNetworkReachability::watch()
{
    // The flag is set before the backend is tried, so a failed load is not repeated by a later
    // call.
    if (std::exchange(m_watching, true))
        return;
    QNetworkInformation* information = loadedBackend();
    if (!information) {
        qCInfo(lcPlatform, "Network: no reachability backend; retries keep their own timer");
        return;
    }
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) { Q_EMIT onlineChanged(onlineFor(reachability)); });
}

bool QtNetworkReachability::isOnline() const
{
    const QNetworkInformation* information = m_watching ? QNetworkInformation::instance() : nullptr;
    return !information || onlineFor(information->reachability());
}

QString QtNetworkReachability::backendName() const
{
    const QNetworkInformation* information = m_watching ? QNetworkInformation::instance() : nullptr;
    return information ? information->backendName() : QString();
}
