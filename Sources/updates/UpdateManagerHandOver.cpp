// The updater's hand-over between the running copy and the one it installed: the old copy
// starts the new one from where it waits, keeps the installed place and the single-instance
// socket until the new one has claimed the socket and said it is up, then moves it in and
// quits. The new copy, once up, finishes what an old copy that ended early left.
#include "updates/UpdateManager.h"

#include "platform/Logging.h"
#include "platform/Scheduler.h"
#include "updates/ReleaseInstaller.h"
#include "updates/ReleaseInstallerDetail.h"
#include "updates/UpdateAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <signal.h>

namespace {

// How long a new copy has to say it is fully up before the old one takes its place back:
// its start includes the account's first request, which may wait on the network.
constexpr double newCopyStartSeconds = 90.0;
constexpr double newCopyPollSeconds = 0.05;
// How often a finished download looks again whether a dictation still runs.
constexpr double runPollSeconds = 0.25;
// How often a new copy looks whether the copy it replaces has ended.
constexpr double oldCopyPollSeconds = 0.1;
// How long a stopped new copy may take to end before the socket is taken back anyway.
constexpr double stoppedCopyEndSeconds = 2.0;

// The folders beside the installed copy that keep an old copy with the user's files in it.
QStringList keptCopies(const QString& installedCopy)
{
    const QFileInfo copy(installedCopy);
    return QDir(copy.absolutePath())
        .entryList({copy.fileName() + QStringLiteral(" (до обновления)*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

void UpdateManager::replaceAndRelaunch(const QString& installedCopy, const QString& stagedCopy,
                                       const QString& stagingFolder)
{
    // The old copy lets go of its shortcuts for the new one: a recording under way would
    // lose its key release, and the new copy's start-up sweep the audio no row names yet.
    if (m_env.runUnderWay && m_env.runUnderWay()) {
        if (!m_waitingForRun)
            qCInfo(lcApp, "Update waits for the dictation under way to end");
        m_waitingForRun = true;
        m_scheduler->schedule(runPollSeconds, this,
                              [=, this] { replaceAndRelaunch(installedCopy, stagedCopy, stagingFolder); });
        return;
    }
    m_waitingForRun = false;
    ReleaseInstaller::HandOver handOver;
    const ReleaseInstaller::Outcome recorded =
        ReleaseInstaller::recordHandOver(installedCopy, stagedCopy, stagingFolder,
                                         ReleaseInstaller::processIdentity(QCoreApplication::applicationPid()),
                                         &handOver);
    if (!recorded.ok) {
        ReleaseInstaller::detail::removeTree(stagingFolder);
        setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка установки: ") + recorded.error));
        return;
    }
    // The new copy runs from where it waits; the installed place keeps the copy that works
    // until the new one has said it came up, by creating a file in the staging folder.
    const QString program = handOver.stagedCopy + QLatin1Char('/') + QLatin1String(ReleaseInstaller::executableName);
    const QStringList arguments{QStringLiteral("--after-update"), QString::number(QCoreApplication::applicationPid()),
                                QStringLiteral("--update-ready"), handOver.startedMarker()};
    // The new copy grabs the same keys as it starts: this process lets go of them first.
    // Its preferences are written now, and nothing after: the new copy owns the file. The
    // single-instance socket stays with this process until the new copy asks for it.
    Q_EMIT handOverStarted();
    if (m_env.releaseInstance)
        m_env.releaseInstance();
    qCInfo(lcApp, "Update: the new copy starts; this copy waits for it");
    const std::optional<qint64> pid = m_startDetached(program, arguments);
    if (!pid) {
        restoreOldCopy(handOver, 0, QString());
        return;
    }
    // Identified at once: a copy that already ended has none, and counts as gone.
    awaitNewCopy(handOver, *pid, m_processIdentity(*pid), 0);
}

bool UpdateManager::stillRuns(qint64 pid, const QString& identity) const
{
    return pid > 0 && !identity.isEmpty() && m_processIdentity(pid) == identity;
}

void UpdateManager::awaitNewCopy(const ReleaseInstaller::HandOver& handOver, qint64 pid, const QString& identity,
                                 int polls)
{
    // Whether it ended is asked first: a copy that confirmed and ended between the two
    // looks is still one that came up. A process that took its pid since is not it.
    const bool gone = !stillRuns(pid, identity);
    if (QFileInfo::exists(handOver.startedMarker())) {
        const ReleaseInstaller::Outcome moved = ReleaseInstaller::swapIn(handOver);
        if (!moved.ok) {
            // The new copy runs on from where it waits and tries again once this one ended.
            qCWarning(lcApp, "Update: the new copy is up but not moved in: %s", qUtf8Printable(moved.error));
        } else if (const ReleaseInstaller::Outcome finished = ReleaseInstaller::finish(handOver); !finished.ok) {
            qCWarning(lcApp, "Update finished, but %s", qUtf8Printable(finished.error));
        }
        m_quit();
        return;
    }
    if (gone || polls * newCopyPollSeconds >= newCopyStartSeconds) {
        restoreOldCopy(handOver, pid, gone ? QString() : identity);
        return;
    }
    m_scheduler->schedule(newCopyPollSeconds, this, [=, this] { awaitNewCopy(handOver, pid, identity, polls + 1); });
}

void UpdateManager::restoreOldCopy(const ReleaseInstaller::HandOver& handOver, qint64 pid, const QString& hungIdentity)
{
    // A new copy that hangs before saying it started is stopped, so it cannot run beside us;
    // only while its pid is still its own.
    if (stillRuns(pid, hungIdentity))
        ::kill(pid_t(pid), SIGKILL);
    // The installed place never stopped holding this copy, with whatever the user put in
    // it meanwhile: only the unused new copy goes.
    ReleaseInstaller::detail::removeTree(handOver.stagingFolder);
    comeBack(pid, hungIdentity, 0);
}

void UpdateManager::comeBack(qint64 pid, const QString& stoppedIdentity, int polls)
{
    // The stopped copy may hold the socket until it has ended.
    if (stillRuns(pid, stoppedIdentity) && polls * newCopyPollSeconds < stoppedCopyEndSeconds) {
        m_scheduler->schedule(newCopyPollSeconds, this, [=, this] { comeBack(pid, stoppedIdentity, polls + 1); });
        return;
    }
    if (m_env.reclaimInstance && !m_env.reclaimInstance()) {
        // A launch during the rollback found the socket free and runs as the copy now (it
        // has been asked to show itself): two copies would watch the same keys.
        qCInfo(lcApp, "Update rolled back; another copy runs now, so this one quits");
        m_quit();
        return;
    }
    Q_EMIT handOverUndone();
    setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка установки: ") +
                                        QStringLiteral("новая версия не запустилась")));
}

void UpdateManager::confirmStart(const QStringList& arguments)
{
    // Read before the old copy hears that this one is up: only then may it move anything.
    const std::optional<ReleaseInstaller::HandOver> handOver = ReleaseInstaller::handOverOf(arguments);
    const QString installedCopy = handOver ? handOver->installedCopy : installedCopyPath();
    const QStringList keptBefore = installedCopy.isEmpty() ? QStringList() : keptCopies(installedCopy);
    ReleaseInstaller::confirmStarted(arguments);
    if (!handOver) {
        ReleaseInstaller::finishUnfinishedHandOvers(installedCopy);
        if (!installedCopy.isEmpty())
            tellKeptBackup(installedCopy, keptBefore);
        return;
    }
    awaitReplacedCopy(*handOver, keptBefore);
}

void UpdateManager::awaitReplacedCopy(const ReleaseInstaller::HandOver& handOver, const QStringList& keptBefore)
{
    // The old copy moves this one in and quits; one that ended before (killed, or a
    // logout) leaves the move to this copy.
    if (ReleaseInstaller::processRuns(handOver.waitingProcess)) {
        m_scheduler->schedule(oldCopyPollSeconds, this, [=, this] { awaitReplacedCopy(handOver, keptBefore); });
        return;
    }
    ReleaseInstaller::finishUnfinishedHandOvers(handOver.installedCopy, handOver.stagedCopy);
    tellKeptBackup(handOver.installedCopy, keptBefore);
}

void UpdateManager::tellKeptBackup(const QString& installedCopy, const QStringList& keptBefore)
{
    const QStringList kept = keptCopies(installedCopy);
    for (const QString& name : kept) {
        if (keptBefore.contains(name))
            continue;
        const QString path = QFileInfo(installedCopy).absolutePath() + QLatin1Char('/') + name;
        qCInfo(lcApp, "Update: the old copy with the user's files is kept as %s", qUtf8Printable(path));
        m_alerts->run({UpdateAlert::Style::informational,
                       QStringLiteral("Обновление установлено"),
                       QStringLiteral("Файлы, которые ты положил в папку программы во время обновления, "
                                      "остались вместе со старой версией в папке «") +
                           path + QStringLiteral("»."),
                       {QStringLiteral("Окей")},
                       std::nullopt});
        return;
    }
}
