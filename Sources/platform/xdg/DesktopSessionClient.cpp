/*
 * Answers the session manager's save and state requests, each time telling it not to restart the
 * program. Without a QGuiApplication nothing is connected, and the object stays idle.
 */
#include "platform/xdg/DesktopSessionClient.h"

#include "platform/Logging.h"

#include <QGuiApplication>
#include <QSessionManager>

DesktopSessionClient::DesktopSessionClient(std::function<void()> commitData, QObject* parent)
    : QObject(parent), m_commitData(std::move(commitData))
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Qt asks the session manager to restart every program unless told otherwise, each
    // time the manager asks.
    connect(app, &QGuiApplication::commitDataRequest, this, &DesktopSessionClient::commitDataRequested,
            Qt::DirectConnection);
    // Direct, because the hint must be set on `manager` while Qt is still emitting the signal.
    connect(app, &QGuiApplication::saveStateRequest, this, &DesktopSessionClient::saveStateRequested,
            Qt::DirectConnection);
}

void DesktopSessionClient::commitDataRequested(QSessionManager& manager)
{
    manager.setRestartHint(QSessionManager::RestartNever);
    qCInfo(lcPlatform, "Session manager asked to save; writing what is pending");
    // Runs before the handler returns, so the pending data is written while the session manager
    // still waits.
    if (m_commitData)
        m_commitData();
}

void DesktopSessionClient::saveStateRequested(QSessionManager& manager)
{
    manager.setRestartHint(QSessionManager::RestartNever);
}
