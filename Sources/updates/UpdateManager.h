#pragma once

#include "platform/BundleInfo.h"
#include "updates/ReleaseFeed.h"
#include "updates/ReleaseInstaller.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class Scheduler;
class UserDefaults;
class UpdateAlerts;
class ReleaseDownload;
class UpdateManagerTestAccess;

// The updater's single state object: whether a newer release is known and which one,
// the schedule and flow of the feed checks, the alerts, and the download, installation
// and relaunch. Main thread only; every published value announces its change with its
// own signal and then with stateChanged().
class UpdateManager : public QObject {
    Q_OBJECT
public:
    struct Environment {
        UserDefaults* defaults = nullptr; // required: the updater's bookkeeping
        Scheduler* scheduler = nullptr;   // none: Qt's timers
        UpdateAlerts* alerts = nullptr;   // none: application-modal message boxes
        BundleInfo bundle = BundleInfo::main();
        QUrl releasesURL = builtInReleasesURL();
        QByteArray publicKey = builtInPublicKey(); // raw Ed25519 key, 32 bytes
        // The folder of the installed copy; empty: the folder of the running executable.
        QString installedCopyPath;
        // Where the private download and staging folders are made; empty: the temp folder.
        QString temporaryRoot;
        // The single-instance socket: offered just before the new copy starts, so that it
        // can claim it while this process still waits (until then every launch reaches
        // this process); taken back when the new copy did not come up. None: no socket.
        // The reclaim answers false when another copy holds the socket by then (a launch
        // during the rollback): that one runs on, and this one quits.
        std::function<void()> releaseInstance;
        std::function<bool()> reclaimInstance;
        // Whether a dictation is under way (recording or transcription): the hand-over
        // waits until none is. None: never.
        std::function<bool()> runUnderWay;
    };

    explicit UpdateManager(Environment environment, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The process-wide updater. The start-up code hands it in with configureShared(); used
    // before that, it is one that keeps its bookkeeping in memory only.
    static UpdateManager& shared();
    static void configureShared(std::unique_ptr<UpdateManager> manager);

    // The build's settings: the feed's address and the key releases are signed with.
    static QUrl builtInReleasesURL();
    static QByteArray builtInPublicKey();
    // The suffix of the release archive among a release's assets; its signature is the
    // asset with ".sig" appended.
    static constexpr const char* releaseAssetSuffix = "-linux-x86_64.tar.xz";
    static constexpr const char* signatureSuffix = ".sig";
    // The feed is a list of releases; more than this is not one.
    static constexpr qint64 maxFeedSize = 4 * 1024 * 1024;

    // ----- Published state
    bool updateAvailable() const { return m_updateAvailable; }
    const std::optional<GitHubRelease>& latestRelease() const { return m_latestRelease; }
    const QString& latestReleaseVersion() const { return m_latestReleaseVersion; }
    const QString& latestReleaseDate() const { return m_latestReleaseDate; }
    bool isChecking() const { return m_runningChecks > 0; }
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    const UpdateStatus& updateStatus() const { return m_updateStatus; }
    std::optional<QDateTime> lastCheckDate() const { return m_lastCheckDate; }

    // ----- Settings (read from and written to the user defaults on every access)
    bool autoCheckEnabled() const;
    void setAutoCheckEnabled(bool enabled);

    // ----- Checks
    // Schedules one automatic check 5 s later and replaces the repeating hourly timer.
    void startPeriodicChecks();
    // One check of the feed; returns at once. A user-initiated one ends in an alert.
    void checkForUpdates(bool userInitiated);

    // ----- The reminder after a dictation
    bool shouldShowPostTranscriptionReminder() const;
    void markPostTranscriptionReminderShown();

    // ----- Alerts (application-modal; they return when closed)
    void showUpToDateAlert();
    void showUpdateAlert();
    void showReleaseNotes();

    // ----- Download, installation and relaunch
    // Starts downloading and installing the release's archive; a release without one
    // opens the release page instead, and so does an installed copy that cannot update
    // itself, after an alert that says why.
    void downloadAndInstall(const GitHubRelease& release);
    void cancelDownload();
    // The retry command: back to idle after a failure.
    void resetUpdateStatus();

    // Why no check or install may start now, for the user; none when one may. While an
    // install runs or the new copy is awaited, another one would take the folders this
    // one still needs (its backup above all): the commands are greyed meanwhile.
    std::optional<QString> whyBusy() const;

    // Called by a copy once it is fully up: tells the copy that started it, if any, and
    // finishes or undoes the hand-overs an earlier run left behind (a copy started by a
    // hand-over does so once the copy it replaces has ended).
    void confirmStart(const QStringList& arguments);
    // The failure of the last download or install, for where the user started it; none
    // otherwise.
    std::optional<QString> installFailure() const;

    // How many delayed first checks startPeriodicChecks() has scheduled, and whether the
    // hourly timer exists.
    int scheduledEarlyChecks() const { return m_earlyChecks; }
    bool hasRepeatingTimer() const { return m_hasRepeatingTimer; }

Q_SIGNALS:
    void updateAvailableChanged(bool available);
    void latestReleaseChanged();
    void isCheckingChanged(bool checking);
    void downloadProgressChanged();
    void updateStatusChanged();
    void lastCheckDateChanged();
    void autoCheckEnabledChanged(bool enabled);
    // Any of the above.
    void stateChanged();
    // A check has applied its outcome (before its alert, if any).
    void checkFinished(bool userInitiated);
    // The new copy is about to start: this one lets go of the shortcuts, writes its
    // preferences and from then on writes none, and hides its windows and tray icon.
    void handOverStarted();
    // The new copy did not come up: this one is back in place and shows itself again.
    void handOverUndone();

private:
    friend class UpdateManagerTestAccess;
    QDateTime now() const;
    void setUpdateAvailable(bool value);
    void setLatest(std::optional<GitHubRelease> release, QString version, QString date);
    void setDownloadProgress(std::optional<double> value);
    void setUpdateStatus(UpdateStatus status);
    void setLastCheckDate(std::optional<QDateTime> date);
    void endCheck(bool userInitiated);

    std::optional<QString> skippedVersion() const;
    void setSkippedVersion(const std::optional<QString>& tag);
    void suppressPostTranscriptionReminder(const QString& tag);
    void clearAvailableUpdate();

    bool shouldAutoCheck() const;
    void scheduleHourlyCheck(quint64 generation);
    void runAutomaticCheckIfDue();
    void finishCheck(QNetworkReply* reply, bool userInitiated, std::optional<QString> buildTag,
                     QString runningVersionText);

    void showErrorAlert(const QString& message);
    void showRecentReleaseAlert(double daysSincePublished);
    void showReleaseNotes(const GitHubRelease& release);
    QString versionText(const GitHubRelease& release) const;

    void performUpdate(const GitHubRelease& release, const GitHubReleaseAsset& archive,
                       const GitHubReleaseAsset& signature);
    void install(quint64 generation, const QString& downloadFolder, const QString& archivePath,
                 const QByteArray& signature, const QString& announcedVersion);
    void replaceAndRelaunch(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder);
    // The new copy is followed by its process identity: its pid may name another process
    // before the wait ends.
    void awaitNewCopy(const ReleaseInstaller::HandOver& handOver, qint64 pid, const QString& identity, int polls);
    void restoreOldCopy(const ReleaseInstaller::HandOver& handOver, qint64 pid, const QString& hungIdentity);
    void comeBack(qint64 pid, const QString& stoppedIdentity, int polls);
    bool stillRuns(qint64 pid, const QString& identity) const;
    void awaitReplacedCopy(const ReleaseInstaller::HandOver& handOver, const QStringList& keptBefore);
    // Tells once where the backup went that kept what the user put in the program's folder
    // during the hand-over: a folder beside it that was not there before.
    void tellKeptBackup(const QString& installedCopy, const QStringList& keptBefore);
    // Runs an install the user started from an alert: a failure brings the alert back.
    void installFromAlert(const GitHubRelease& release);
    void openReleasePage(const GitHubRelease& release);
    // Cancels the download under way, if any, and removes its folder.
    void abandonDownload();
    void endDownload(const QString& folder);
    void removeOldLeftovers();
    QString installedCopyPath() const;
    QString temporaryRoot() const;

    Environment m_env;
    Scheduler* m_scheduler = nullptr;
    UpdateAlerts* m_alerts = nullptr;
    std::unique_ptr<UpdateAlerts> m_ownAlerts;
    std::unique_ptr<QNetworkAccessManager> m_network;

    bool m_updateAvailable = false;
    std::optional<GitHubRelease> m_latestRelease;
    QString m_latestReleaseVersion;
    QString m_latestReleaseDate;
    int m_runningChecks = 0;
    std::optional<double> m_downloadProgress;
    UpdateStatus m_updateStatus;
    std::optional<QDateTime> m_lastCheckDate;

    quint64 m_timerGeneration = 0;
    bool m_hasRepeatingTimer = false;
    int m_earlyChecks = 0;

    QPointer<ReleaseDownload> m_activeDownload;
    // The folder of the download under way, removed however it ends.
    QString m_downloadFolder;
    quint64 m_updateGeneration = 0;
    bool m_waitingForRun = false;
    // The install under way was started from an alert, which then shows its failure.
    bool m_alertStartsInstall = false;
    bool m_failureToAlert = false;

    // Replaced by the test access class: the clock, how the new copy is started (its
    // process id, none when it cannot be), how a process is identified and how this
    // process then quits.
    std::function<QDateTime()> m_clock;
    std::function<QString(qint64 pid)> m_processIdentity;
    std::function<std::optional<qint64>(const QString& program, const QStringList& arguments)> m_startDetached;
    std::function<void()> m_quit;
};
