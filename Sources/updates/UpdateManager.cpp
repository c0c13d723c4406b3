// The updater's state object: its published values, settings and bookkeeping. The check
// (UpdateManagerCheck.cpp), the alerts (UpdateManagerAlerts.cpp), the download and install
// (UpdateManagerInstall.cpp) and the hand-over (UpdateManagerHandOver.cpp) live in files of
// their own.
#include "updates/UpdateManager.h"

#include "platform/Logging.h"
#include "platform/TimerScheduler.h"
#include "platform/UserDefaults.h"
#include "updates/ReleaseDownload.h"
#include "updates/UpdateAlerts.h"
#include "updates/UpdateManagerDetail.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTimer>

#include <utility>

using UpdateManagerDetail::removeFolder;

namespace {

// The values live in the store under these exact strings; renaming one makes what is already
// stored under it read as absent, so a skipped version, say, would no longer count as skipped.
const QString autoCheckKey = QStringLiteral("updateAutoCheckEnabled");
const QString lastCheckKey = QStringLiteral("updateLastCheckDate");
const QString skippedKey = QStringLiteral("updateSkippedVersion");
const QString reminderVersionKey = QStringLiteral("updateLastPostTranscriptionReminderVersion");
const QString reminderDateKey = QStringLiteral("updateLastPostTranscriptionReminderDate");

// 86,400,000 ms, one day, in the unit QDateTime::msecsTo() returns.
constexpr qint64 postTranscriptionReminderIntervalMs = 86400LL * 1000;

// Keeps the updater's bookkeeping in memory, for a manager nobody configured.
class MemoryDefaultsStorage final : public UserDefaultsStorage {
public:
    QVariantMap load() override { return m_values; }
    bool save(const QVariantMap& values) override
    {
        // Each save replaces the whole map, so a key missing from `values` is gone afterwards.
        m_values = values;
        return true;
    }

private:
    QVariantMap m_values;
};

std::unique_ptr<UpdateManager>& sharedSlot()
{
    // Built on first use and handed out by reference, so shared() and configureShared() work on
    // the same pointer.
    static std::unique_ptr<UpdateManager> slot;
    return slot;
}

std::optional<QString> storedString(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    // The stored type must match exactly: a missing key or a number counts as no value instead of
    // being converted to text.
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

UpdateManager::UpdateManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_network(std::make_unique<QNetworkAccessManager>())
{
    // The store is used without a null check from here on, so the caller has to supply one. The
    // manager keeps only the pointer, so the store must outlive its use here.
    Q_ASSERT(m_env.defaults);
    m_scheduler = m_env.scheduler ? m_env.scheduler : &TimerScheduler::shared();
    if (m_env.alerts) {
        m_alerts = m_env.alerts;
    } else {
        // m_alerts points at whichever object is in use; m_ownAlerts is filled only when none was
        // passed in, and keeps that one alive.
        m_ownAlerts = std::make_unique<MessageBoxUpdateAlerts>();
        m_alerts = m_ownAlerts.get();
    }
    m_startDetached = [](const QString& program, const QStringList& arguments) -> std::optional<qint64> {
        qint64 pid = 0;
        // The new process starts in its program's own folder, and a process id comes back only
        // when the start succeeded.
        if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath(), &pid))
            return std::nullopt;
        return pid;
    };
    m_processIdentity = [](qint64 pid) { return ::processIdentity(pid); };
    m_quit = [] {
        // Queued, so the quit runs from the event loop after the current call has returned, not in
        // the middle of it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    // Written back through the setter, as it was read.
    setLastCheckDate(m_env.defaults->date(lastCheckKey));
    removeOldLeftovers();
}

UpdateManager::~UpdateManager()
{
    // Quitting mid-download leaves no partial archive behind.
    if (m_activeDownload)
        m_activeDownload->cancel();
    // Comes after the cancel, so the folder is not removed under a download that is still running.
    removeFolder(m_downloadFolder);
}

UpdateManager& UpdateManager::shared()
{
    std::unique_ptr<UpdateManager>& slot = sharedSlot();
    // Without configureShared() the first call builds a manager whose settings last only as long
    // as the process.
    if (!slot) {
        static UserDefaults memoryDefaults(std::make_unique<MemoryDefaultsStorage>());
        Environment environment;
        environment.defaults = &memoryDefaults;
        slot = std::make_unique<UpdateManager>(std::move(environment));
    }
    return *slot;
}

void UpdateManager::configureShared(std::unique_ptr<UpdateManager> manager)
{
    // The previous manager is destroyed here, and references obtained from shared() die with it; a
    // null pointer makes the next shared() build an in-memory one.
    sharedSlot() = std::move(manager);
}

QUrl UpdateManager::builtInReleasesURL()
{
    return QUrl(QStringLiteral(ZK_UPDATE_FEED_URL), QUrl::StrictMode);
}

QDateTime UpdateManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// ----- Published state

void UpdateManager::setUpdateAvailable(bool value)
{
    if (m_updateAvailable == value)
        return;
    // The setters here store first and signal afterwards, so a slot that reads the manager sees
    // the new value; an unchanged value signals nothing.
    m_updateAvailable = value;
    Q_EMIT updateAvailableChanged(value);
    Q_EMIT stateChanged();
}

void UpdateManager::setLatest(std::optional<GitHubRelease> release, QString version, QString date)
{
    // The three values describe one release and change together, so listeners get one signal and
    // never see a mix of two releases.
    if (m_latestRelease == release && m_latestReleaseVersion == version && m_latestReleaseDate == date)
        return;
    m_latestRelease = std::move(release);
    m_latestReleaseVersion = std::move(version);
    m_latestReleaseDate = std::move(date);
    Q_EMIT latestReleaseChanged();
    Q_EMIT stateChanged();
}

void UpdateManager::setDownloadProgress(std::optional<double> value)
{
    // No value and 0.0 are different, so going from none to 0.0 is signalled too.
    if (m_downloadProgress == value)
        return;
    m_downloadProgress = value;
    Q_EMIT downloadProgressChanged();
    Q_EMIT stateChanged();
}

void UpdateManager::setUpdateStatus(UpdateStatus status)
{
    // The same status set again is neither logged nor alerted a second time. m_failureToAlert is
    // good for one alert: an error uses it up, idle drops it, and the other kinds leave it set.
    if (m_updateStatus == status)
        return;
    m_updateStatus = std::move(status);
    if (m_updateStatus.isError())
        qCWarning(lcApp, "Update failed: %s", qUtf8Printable(m_updateStatus.message()));
    // An install started from an alert says how it failed there too, once this change has
    // reached everyone (the windows that come back after a rollback among them).
    if (m_updateStatus.isError() && std::exchange(m_failureToAlert, false))
        QTimer::singleShot(0, this, [this] {
            // Runs from the event loop, after the signals below; the status may have moved on by
            // then, and an error that is gone is not shown.
            if (m_updateStatus.isError())
                showUpdateAlert();
        });
    else if (m_updateStatus.kind() == UpdateStatus::Kind::idle)
        m_failureToAlert = false;
    Q_EMIT updateStatusChanged();
    Q_EMIT stateChanged();
}

void UpdateManager::setLastCheckDate(std::optional<QDateTime> date)
{
    // Stored before the comparison, so an equal date is written as well; no date clears only the
    // member and leaves the stored one alone.
    if (date)
        m_env.defaults->setDate(lastCheckKey, *date);
    if (m_lastCheckDate == date)
        return;
    m_lastCheckDate = std::move(date);
    Q_EMIT lastCheckDateChanged();
    Q_EMIT stateChanged();
}

// ----- Settings

bool UpdateManager::autoCheckEnabled() const
{
    const QVariant value = m_env.defaults->object(autoCheckKey);
    // On unless a real boolean says otherwise: a missing value, or the text "false", reads as
    // true.
    return value.metaType().id() == QMetaType::Bool ? value.toBool() : true;
}

void UpdateManager::setAutoCheckEnabled(bool enabled)
{
    // Compares effective values: storing true for the first time signals nothing, since a missing
    // value already read as true.
    const bool before = autoCheckEnabled();
    m_env.defaults->setBool(autoCheckKey, enabled);
    if (before != enabled) {
        Q_EMIT autoCheckEnabledChanged(enabled);
        Q_EMIT stateChanged();
    }
}

std::optional<QString> UpdateManager::skippedVersion() const
{
    return storedString(*m_env.defaults, skippedKey);
}

void UpdateManager::setSkippedVersion(const std::optional<QString>& tag)
{
    if (tag)
        m_env.defaults->setString(skippedKey, *tag);
    else
        m_env.defaults->remove(skippedKey);
}

// ----- Reminder after a dictation

bool UpdateManager::shouldShowPostTranscriptionReminder() const
{
    // A reminder needs an available release and an idle updater; during an install or after an
    // error there is none.
    if (!m_updateAvailable || !m_latestRelease || m_updateStatus != UpdateStatus::idle())
        return false;
    const QString& tag = m_latestRelease->tagName;
    if (skippedVersion() == tag)
        return false;
    const std::optional<QDateTime> remindedAt = m_env.defaults->date(reminderDateKey);
    // The interval holds back only the tag last reminded of: a newer tag is due at once. The same
    // tag is due after more than a day, so at exactly 86,400,000 ms it still waits.
    if (storedString(*m_env.defaults, reminderVersionKey) == tag && remindedAt)
        return remindedAt->msecsTo(now()) > postTranscriptionReminderIntervalMs;
    return true;
}

void UpdateManager::markPostTranscriptionReminderShown()
{
    if (m_latestRelease)
        suppressPostTranscriptionReminder(m_latestRelease->tagName);
}

void UpdateManager::suppressPostTranscriptionReminder(const QString& tag)
{
    // Tag and time are written as a pair, because the check above needs both; only the latest tag
    // is remembered.
    m_env.defaults->setString(reminderVersionKey, tag);
    m_env.defaults->setDate(reminderDateKey, now());
}

void UpdateManager::clearAvailableUpdate()
{
    // Availability goes first, so that no listener is told of an available update whose release is
    // already gone.
    setUpdateAvailable(false);
    setLatest(std::nullopt, QString(), QString());
}

std::optional<QString> UpdateManager::whyBusy() const
{
    // An error does not count as busy, so a failed install can be tried again. The kinds are
    // listed without a default, which lets the compiler point out a new one.
    switch (m_updateStatus.kind()) {
    case UpdateStatus::Kind::downloading:
    case UpdateStatus::Kind::installing:
        return QStringLiteral("Обновление уже скачивается и устанавливается.");
    case UpdateStatus::Kind::readyToRelaunch:
        return QStringLiteral("Новая версия уже запускается.");
    case UpdateStatus::Kind::idle:
    case UpdateStatus::Kind::error:
        break;
    }
    return std::nullopt;
}

std::optional<QString> UpdateManager::installFailure() const
{
    if (!m_updateStatus.isError())
        return std::nullopt;
    return m_updateStatus.message();
}
