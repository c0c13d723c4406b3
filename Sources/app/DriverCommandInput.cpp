#include "app/DriverCommandInput.h"

#include "app/AppState.h"
#include "menubar/MenuBarPanelModel.h"
#include "menubar/MenuBarView.h"
#include "platform/Logging.h"
#include "updates/UpdateManager.h"

#include <QSocketNotifier>

#include <unistd.h>

#include <algorithm>

namespace {
// A driver sends short lines; anything longer is not one of its commands.
constexpr qsizetype kMaxLineLength = 4096;
} // namespace

DriverCommandInput::DriverCommandInput(AppState& appState, int fd, QObject* parent)
    : QObject(parent), m_appState(appState), m_fd(fd), m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &DriverCommandInput::readAvailable);
}

DriverCommandInput::~DriverCommandInput() = default;

void DriverCommandInput::readAvailable()
{
    char buffer[1024];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
        // The driver closed its end (or it failed): nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, n);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            run(line);
    }
    if (m_pending.size() > kMaxLineLength) {
        qCWarning(lcApp, "Driver command: a line too long to be a command; dropped");
        m_pending.clear();
    }
}

void DriverCommandInput::run(const QByteArray& line)
{
    if (line == "retry latest") {
        // The history is newest first.
        for (const PipelineHistoryItem& item : m_appState.pipelineHistory()) {
            if (!item.audioFileName())
                continue;
            qCDebug(lcApp, "Driver command: retrying run %s",
                    qPrintable(item.id().toString(QUuid::WithoutBraces).toUpper()));
            m_appState.retryTranscription(item);
            return;
        }
        qCDebug(lcApp, "Driver command: no run with audio to retry");
        return;
    }
    if (line == "login item on") {
        m_appState.loginItem().setLaunchAtLogin(true);
        qCDebug(lcApp, "Driver command: launch at login %s", m_appState.loginItem().launchAtLogin() ? "on" : "off");
        return;
    }
    if (line.startsWith("microphone ")) {
        // A preference changed the way the settings do, for tests of how it is kept.
        m_appState.setSelectedMicrophoneID(QString::fromUtf8(line.mid(11)));
        qCDebug(lcApp, "Driver command: microphone selected");
        return;
    }
    if (line.startsWith("provider key ")) {
        // A key typed in the settings, for tests of how it reaches the keyring; never logged.
        m_appState.setApiKey(QString::fromUtf8(line.mid(13)));
        qCDebug(lcApp, "Driver command: provider key set");
        return;
    }
    if (line == "check updates") {
        // The tray's command, which is greyed while an update is under way; the updater
        // refuses it then all the same.
        UpdateManager& updates = UpdateManager::shared();
        const QList<MenuBarPanelModel::FooterRow> rows = MenuBarPanelModel::footerRows(
            updates.isChecking(), QString(), MenuBarPanelModel::bannerStatus(updates.updateStatus()));
        const bool enabled = std::any_of(rows.cbegin(), rows.cend(), [](const MenuBarPanelModel::FooterRow& row) {
            return row.command == MenuBarPanelModel::FooterCommand::checkForUpdates && row.enabled;
        });
        qCDebug(lcApp, "Driver command: check for updates %s", enabled ? "enabled" : "greyed");
        updates.checkForUpdates(true);
        return;
    }
    if (line == "update banner") {
        // What the tray panel's update banner shows now.
        const MenuBarPanelModel::UpdateBanner banner =
            MenuBarPanelModel::updateBanner(MenuBarView::updateInput(UpdateManager::shared()));
        qCDebug(lcApp, "Driver command: update banner %s", qUtf8Printable(banner.text));
        return;
    }
    qCWarning(lcApp, "Driver command: unknown command");
}
