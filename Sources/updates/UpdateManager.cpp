#include "updates/UpdateManager.h"

#include "cloud/SecretDestination.h"
#include "platform/AppName.h"
#include "platform/Logging.h"
#include "platform/Scheduler.h"
#include "platform/TimerScheduler.h"
#include "platform/UserDefaults.h"
#include "updates/ReleaseDownload.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const QString autoCheckKey = QStringLiteral("updateAutoCheckEnabled");
const QString lastCheckKey = QStringLiteral("updateLastCheckDate");
const QString skippedKey = QStringLiteral("updateSkippedVersion");
const QString reminderVersionKey = QStringLiteral("updateLastPostTranscriptionReminderVersion");
const QString reminderDateKey = QStringLiteral("updateLastPostTranscriptionReminderDate");

constexpr double stabilityBufferDays = 3.0;
constexpr qint64 checkIntervalMs = 604800LL * 1000;
constexpr qint64 postTranscriptionReminderIntervalMs = 86400LL * 1000;
constexpr double firstCheckDelaySeconds = 5.0;
constexpr double checkTimerSeconds = 3600.0;
// A signature is 64 bytes; anything much larger announced in the feed is not one.
constexpr qint64 maxSignatureSize = 4096;

// Keeps the updater's bookkeeping in memory, for a manager nobody configured.
class MemoryDefaultsStorage final : public UserDefaultsStorage {
public:
    QVariantMap load() override { return m_values; }
    bool save(const QVariantMap& values) override
    {
        m_values = values;
        return true;
    }

private:
    QVariantMap m_values;
};

std::unique_ptr<UpdateManager>& sharedSlot()
{
    static std::unique_ptr<UpdateManager> slot;
    return slot;
}

std::optional<QString> storedString(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Internet date-time, with or without fractional seconds; a date alone is not one.
std::optional<QDateTime> releasePublishedDate(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString normalizedVersionString(const QString& tag)
{
    QString text = tag.trimmed();
    if (text.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        text.remove(0, 1);
    return text;
}

QString displayDateString(const QDateTime& date)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format)
        return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QList<SemanticRelease> releaseCandidates(const QList<GitHubRelease>& releases)
{
    QList<SemanticRelease> candidates;
    for (const GitHubRelease& release : releases) {
        const std::optional<SemanticVersion> version = SemanticVersion::parse(release.tagName);
        const std::optional<QDateTime> date = releasePublishedDate(release.publishedAt);
        if (!version || !date)
            continue;
        candidates.append(
            {release, *version, normalizedVersionString(release.tagName), *date, displayDateString(*date)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const SemanticRelease& a, const SemanticRelease& b) {
        if (a.version < b.version)
            return true;
        if (b.version < a.version)
            return false;
        // Equal precedence but not equal versions keep their feed order.
        return a.version == b.version && a.publishedDate < b.publishedDate;
    });
    return candidates;
}

std::optional<QString> releaseNotesBody(const std::optional<QString>& body)
{
    if (!body)
        return std::nullopt;
    const QString trimmed = body->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype cut = trimmed.indexOf(QStringLiteral("\n## Download"));
    if (cut < 0)
        return trimmed;
    const QString before = trimmed.left(cut).trimmed();
    if (before.isEmpty())
        return std::nullopt;
    return before;
}

std::optional<QString> aggregatedReleaseNotes(const QList<GitHubRelease>& releases)
{
    QStringList parts;
    for (auto it = releases.crbegin(); it != releases.crend(); ++it) {
        if (const std::optional<QString> notes = releaseNotesBody(it->body))
            parts.append(*notes);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

GitHubRelease releaseWithAggregatedNotes(const GitHubRelease& latest, const QList<GitHubRelease>& included)
{
    GitHubRelease release = latest;
    if (const std::optional<QString> notes = aggregatedReleaseNotes(included))
        release.body = notes;
    return release;
}

QString ageText(double days)
{
    const qint64 hours = qint64(days * 24.0);
    if (hours <= 0)
        return QStringLiteral("меньше часа назад");
    if (hours <= 23)
        return QString::number(hours) + QStringLiteral(" ч. назад");
    return QString::number(qint64(days)) + QStringLiteral(" дн. назад");
}

bool makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void removeFolder(const QString& path)
{
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

UpdateManager::UpdateManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_network(std::make_unique<QNetworkAccessManager>())
{
    Q_ASSERT(m_env.defaults);
    m_scheduler = m_env.scheduler ? m_env.scheduler : &TimerScheduler::shared();
    if (m_env.alerts) {
        m_alerts = m_env.alerts;
    } else {
        m_ownAlerts = std::make_unique<MessageBoxUpdateAlerts>();
        m_alerts = m_ownAlerts.get();
    }
    m_startDetached = [](const QString& program, const QStringList& arguments) -> std::optional<qint64> {
        qint64 pid = 0;
        if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath(), &pid))
            return std::nullopt;
        return pid;
    };
    m_quit = [] {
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
    removeFolder(m_downloadFolder);
}

// Download folders of earlier runs that ended without cleaning up (a crash, a power cut):
// ours by name and owner, and a day old, so a download another copy runs now is spared.
void UpdateManager::removeOldLeftovers()
{
    static const QRegularExpression ours(
        QStringLiteral("^zerbkorvel-update-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList entries =
        QDir(temporaryRoot()).entryInfoList({QStringLiteral("zerbkorvel-update-*")}, QDir::Dirs | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch() || entry.isSymLink() || entry.ownerId() != ::geteuid() ||
            entry.lastModified().toUTC() > dayAgo)
            continue;
        removeFolder(entry.absoluteFilePath());
    }
}

UpdateManager& UpdateManager::shared()
{
    std::unique_ptr<UpdateManager>& slot = sharedSlot();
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
    m_updateAvailable = value;
    Q_EMIT updateAvailableChanged(value);
    Q_EMIT stateChanged();
}

void UpdateManager::setLatest(std::optional<GitHubRelease> release, QString version, QString date)
{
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
    if (m_downloadProgress == value)
        return;
    m_downloadProgress = value;
    Q_EMIT downloadProgressChanged();
    Q_EMIT stateChanged();
}

void UpdateManager::setUpdateStatus(UpdateStatus status)
{
    if (m_updateStatus == status)
        return;
    m_updateStatus = std::move(status);
    if (m_updateStatus.isError())
        qCWarning(lcApp, "Update failed: %s", qUtf8Printable(m_updateStatus.message()));
    Q_EMIT updateStatusChanged();
    Q_EMIT stateChanged();
}

void UpdateManager::setLastCheckDate(std::optional<QDateTime> date)
{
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
    return value.metaType().id() == QMetaType::Bool ? value.toBool() : true;
}

void UpdateManager::setAutoCheckEnabled(bool enabled)
{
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
    if (!m_updateAvailable || !m_latestRelease || m_updateStatus != UpdateStatus::idle())
        return false;
    const QString& tag = m_latestRelease->tagName;
    if (skippedVersion() == tag)
        return false;
    const std::optional<QDateTime> remindedAt = m_env.defaults->date(reminderDateKey);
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
    m_env.defaults->setString(reminderVersionKey, tag);
    m_env.defaults->setDate(reminderDateKey, now());
}

void UpdateManager::clearAvailableUpdate()
{
    setUpdateAvailable(false);
    setLatest(std::nullopt, QString(), QString());
}

// ----- Schedule

void UpdateManager::startPeriodicChecks()
{
    ++m_earlyChecks;
    m_scheduler->schedule(firstCheckDelaySeconds, this, [this] { runAutomaticCheckIfDue(); });
    // A new generation retires the previous hourly chain.
    ++m_timerGeneration;
    m_hasRepeatingTimer = true;
    scheduleHourlyCheck(m_timerGeneration);
}

void UpdateManager::scheduleHourlyCheck(quint64 generation)
{
    m_scheduler->schedule(checkTimerSeconds, this, [this, generation] {
        if (generation != m_timerGeneration)
            return;
        scheduleHourlyCheck(generation);
        runAutomaticCheckIfDue();
    });
}

void UpdateManager::runAutomaticCheckIfDue()
{
    if (shouldAutoCheck())
        checkForUpdates(false);
}

bool UpdateManager::shouldAutoCheck() const
{
    if (!autoCheckEnabled())
        return false;
    if (!m_lastCheckDate)
        return true;
    return m_lastCheckDate->msecsTo(now()) > checkIntervalMs;
}

// ----- Check flow

void UpdateManager::checkForUpdates(bool userInitiated)
{
    const std::optional<QString> buildTag = m_env.bundle.stringValue(QStringLiteral("ZerbKorvelBuildTag"));
    const QString runningVersion =
        m_env.bundle.stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0.0.0"));
    if (!userInitiated && !buildTag)
        return;
    // Its outcome would offer an install that cannot start now.
    if (const std::optional<QString> busy = whyBusy()) {
        qCInfo(lcApp, "Update check not started: %s", qUtf8Printable(*busy));
        return;
    }

    // Checks may overlap: the flag holds while any of them runs.
    if (m_runningChecks++ == 0) {
        Q_EMIT isCheckingChanged(true);
        Q_EMIT stateChanged();
    }

    const QUrl url = m_env.releasesURL;
    if (!SecretDestination::isAllowed(url)) {
        qCWarning(lcApp, "Release feed address %s is not https; not fetched",
                  qUtf8Printable(SecretDestination::describe(url)));
        endCheck(userInitiated);
        if (userInitiated)
            showErrorAlert(QStringLiteral("Ошибка проверки обновлений: ") +
                           QStringLiteral("адрес списка релизов не https"));
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (SecretDestination::isAllowed(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // Stopped as soon as it outgrows any feed; the check then reports it as too large.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxFeedSize || total > maxFeedSize) {
            reply->setProperty("zkTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated, buildTag, runningVersion] {
        reply->deleteLater();
        finishCheck(reply, userInitiated, buildTag, runningVersion);
    });
}

void UpdateManager::endCheck(bool userInitiated)
{
    if (--m_runningChecks == 0) {
        Q_EMIT isCheckingChanged(false);
        Q_EMIT stateChanged();
    }
    Q_EMIT checkFinished(userInitiated);
}

void UpdateManager::finishCheck(QNetworkReply* reply, bool userInitiated, std::optional<QString> buildTag,
                                QString runningVersionText)
{
    // Applies the outcome, ends the check, then shows the alert a user check ends in.
    const auto finish = [&](std::function<void()> alert) {
        endCheck(userInitiated);
        if (userInitiated && alert)
            alert();
    };
    const auto error = [&](const QString& message) { finish([this, message] { showErrorAlert(message); }); };
    const auto upToDate = [&] { finish([this] { showUpToDateAlert(); }); };

    if (reply->property("zkTooLarge").toBool()) {
        error(QStringLiteral("Ошибка проверки обновлений: ") +
              QStringLiteral("список релизов больше %1 МБ").arg(maxFeedSize / (1024 * 1024)));
        return;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            error(QStringLiteral("Ошибка проверки обновлений: ") + ReleaseDownload::describeNetworkError(*reply));
        else
            error(QStringLiteral("Не удалось подключиться к GitHub."));
        return;
    }
    const int status = statusAttribute.toInt();
    if (status == 404) {
        setLastCheckDate(now());
        setUpdateAvailable(false);
        setLatest(std::nullopt, QString(), QString());
        upToDate();
        return;
    }
    if (status < 200 || status > 299) {
        error(QStringLiteral("GitHub вернул код %1.").arg(status));
        return;
    }
    const QByteArray body = reply->read(maxFeedSize + 1);
    if (body.size() > maxFeedSize) {
        error(QStringLiteral("Ошибка проверки обновлений: ") +
              QStringLiteral("список релизов больше %1 МБ").arg(maxFeedSize / (1024 * 1024)));
        return;
    }
    const ReleaseFeed::Result feed = ReleaseFeed::decode(body);
    if (!feed.releases) {
        error(QStringLiteral("Ошибка проверки обновлений: ") + feed.errorDescription);
        return;
    }
    setLastCheckDate(now());

    const std::optional<SemanticVersion> running = SemanticVersion::parse(runningVersionText);
    if (!running) {
        setUpdateAvailable(false);
        error(QStringLiteral("Текущая версия приложения не в формате X.Y.Z."));
        return;
    }
    const QList<SemanticRelease> candidates = releaseCandidates(*feed.releases);
    if (candidates.isEmpty()) {
        setUpdateAvailable(false);
        setLatest(std::nullopt, QString(), QString());
        error(QStringLiteral("Не найдено релизов с версией."));
        return;
    }
    const SemanticRelease& latest = candidates.last();
    QList<GitHubRelease> included;
    for (const SemanticRelease& candidate : candidates) {
        if (candidate.version > *running && candidate.version <= latest.version)
            included.append(candidate.release);
    }
    setLatest(releaseWithAggregatedNotes(latest.release, included), latest.versionString, latest.releaseDateString);

    if ((buildTag && *buildTag == latest.release.tagName) || latest.version <= *running) {
        setUpdateAvailable(false);
        upToDate();
        return;
    }
    const double age = double(latest.publishedDate.msecsTo(now())) / 1000.0 / 86400.0;
    if (age < stabilityBufferDays) {
        setUpdateAvailable(userInitiated);
        finish([this, age] { showRecentReleaseAlert(age); });
        return;
    }
    if (!userInitiated && skippedVersion() == latest.release.tagName) {
        setUpdateAvailable(false);
        finish({});
        return;
    }
    setUpdateAvailable(true);
    finish([this] { showUpdateAlert(); });
}

// ----- Alerts

QString UpdateManager::versionText(const GitHubRelease& release) const
{
    return m_latestReleaseVersion.isEmpty() ? release.tagName : QStringLiteral("v") + m_latestReleaseVersion;
}

void UpdateManager::showErrorAlert(const QString& message)
{
    m_alerts->run({UpdateAlert::Style::warning,
                   QStringLiteral("Не удалось проверить обновления"),
                   message,
                   {QStringLiteral("Окей")},
                   std::nullopt});
}

void UpdateManager::showUpToDateAlert()
{
    m_alerts->run(
        {UpdateAlert::Style::informational,
         QStringLiteral("У тебя последняя версия"),
         QStringLiteral("Ничего обновлять не надо — это самая свежая ") + AppName::displayName() + QStringLiteral("."),
         {QStringLiteral("Окей")},
         std::nullopt});
}

void UpdateManager::showRecentReleaseAlert(double daysSincePublished)
{
    if (!m_latestRelease || whyBusy())
        return;
    const GitHubRelease release = *m_latestRelease;
    const int clicked =
        m_alerts->run({UpdateAlert::Style::informational,
                       QStringLiteral("Свежий релиз"),
                       AppName::displayName() + QStringLiteral(" ") + versionText(release) + QStringLiteral(" вышла ") +
                           ageText(daysSincePublished) +
                           QStringLiteral(". Совсем недавно — можно поставить сейчас или подождать пару дней для "
                                          "стабильности.\n\nУстановить?"),
                       {QStringLiteral("Установить сейчас"), QStringLiteral("Что нового"), QStringLiteral("Подождать")},
                       std::nullopt});
    if (clicked == 0) {
        downloadAndInstall(release);
    } else if (clicked == 1) {
        showReleaseNotes(release);
        showRecentReleaseAlert(daysSincePublished);
    } else {
        suppressPostTranscriptionReminder(release.tagName);
        setUpdateAvailable(false);
    }
}

void UpdateManager::showUpdateAlert()
{
    // An offer shown before the install began (the overlay's pill) leads nowhere now.
    if (!m_latestRelease || whyBusy())
        return;
    const GitHubRelease release = *m_latestRelease;
    const int clicked = m_alerts->run(
        {UpdateAlert::Style::informational,
         QStringLiteral("Доступно обновление"),
         AppName::displayName() + QStringLiteral(" ") + versionText(release) + QStringLiteral(" — ") +
             m_latestReleaseDate + (m_latestReleaseDate.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
             QStringLiteral("\n\nСкачать и установить сейчас?"),
         {QStringLiteral("Установить"), QStringLiteral("Что нового"), QStringLiteral("Позже"),
          QStringLiteral("Пропустить эту версию")},
         installFailure()});
    switch (clicked) {
    case 0:
        downloadAndInstall(release);
        break;
    case 1:
        showReleaseNotes(release);
        showUpdateAlert();
        break;
    case 2:
        suppressPostTranscriptionReminder(release.tagName);
        break;
    case 3:
        setSkippedVersion(release.tagName);
        clearAvailableUpdate();
        break;
    default:
        break;
    }
}

void UpdateManager::showReleaseNotes()
{
    if (m_latestRelease)
        showReleaseNotes(*m_latestRelease);
}

void UpdateManager::showReleaseNotes(const GitHubRelease& release)
{
    const QString notes =
        releaseNotesBody(release.body).value_or(QStringLiteral("Для этой версии не опубликовано подробных заметок."));
    const QUrl page(release.htmlUrl, QUrl::StrictMode);
    const bool canOpen = ReleaseNotesRenderer::isOpenableURL(page);
    QStringList buttons{QStringLiteral("Окей")};
    if (canOpen)
        buttons.append(QStringLiteral("Открыть на GitHub"));
    const int clicked = m_alerts->run(
        {UpdateAlert::Style::informational,
         QStringLiteral("Что нового в ") + AppName::displayName() + QStringLiteral(" ") + versionText(release),
         QStringLiteral("Изменения из релиза GitHub."), buttons, notes});
    if (clicked == 1 && canOpen)
        m_alerts->openURL(page);
}

// ----- Download, installation and relaunch

QString UpdateManager::installedCopyPath() const
{
    if (!m_env.installedCopyPath.isEmpty())
        return m_env.installedCopyPath;
    return ReleaseInstaller::installedCopyOf(QCoreApplication::applicationFilePath()).value_or(QString());
}

QString UpdateManager::temporaryRoot() const
{
    return m_env.temporaryRoot.isEmpty() ? QDir::tempPath() : m_env.temporaryRoot;
}

void UpdateManager::openReleasePage(const GitHubRelease& release)
{
    const QUrl page(release.htmlUrl, QUrl::StrictMode);
    if (ReleaseNotesRenderer::isOpenableURL(page))
        m_alerts->openURL(page);
}

void UpdateManager::downloadAndInstall(const GitHubRelease& release)
{
    if (const std::optional<QString> busy = whyBusy()) {
        qCInfo(lcApp, "Update install not started: %s", qUtf8Printable(*busy));
        return;
    }
    const auto archive = std::find_if(release.assets.cbegin(), release.assets.cend(), [](const GitHubReleaseAsset& a) {
        return a.name.endsWith(QLatin1String(releaseAssetSuffix), Qt::CaseSensitive);
    });
    const auto signature =
        archive == release.assets.cend()
            ? release.assets.cend()
            : std::find_if(release.assets.cbegin(), release.assets.cend(), [&](const GitHubReleaseAsset& a) {
                  return a.name == archive->name + QLatin1String(signatureSuffix);
              });
    // An unsigned archive is never installed: the release page is offered instead.
    if (archive == release.assets.cend() || signature == release.assets.cend()) {
        openReleasePage(release);
        return;
    }
    // Neither is a copy that cannot replace itself (a package manager's, a build tree, a
    // folder holding more than the release), nor one whose build has no release key to
    // check what it downloads: the user is told why, then gets the release page.
    const QString copy = installedCopyPath();
    std::optional<QString> reason;
    if (m_env.publicKey.size() != ReleaseInstaller::publicKeySize)
        reason = QStringLiteral("Эта сборка сделана без ключа релизов и не может проверить скачанное обновление.");
    else if (copy.isEmpty())
        reason = QStringLiteral("Программа запущена не из папки релиза, и заменить её обновлению нечего.");
    else
        reason = ReleaseInstaller::whyNotReplaceable(copy);
    if (reason) {
        m_alerts->run({UpdateAlert::Style::informational,
                       QStringLiteral("Обновить автоматически не получится"),
                       *reason + QStringLiteral("\n\nСейчас откроется страница релиза: новую версию можно скачать "
                                                "оттуда."),
                       {QStringLiteral("Окей")},
                       std::nullopt});
        openReleasePage(release);
        return;
    }
    const QUrl archiveURL(archive->browserDownloadUrl, QUrl::StrictMode);
    const QUrl signatureURL(signature->browserDownloadUrl, QUrl::StrictMode);
    if (!archiveURL.isValid() || archiveURL.isRelative() || !signatureURL.isValid() || signatureURL.isRelative())
        return;
    // The download it replaces ends here, with its folder.
    ++m_updateGeneration;
    if (m_activeDownload) {
        m_activeDownload->cancel();
        m_activeDownload->deleteLater();
    }
    m_activeDownload = nullptr;
    endDownload(m_downloadFolder);
    performUpdate(release, *archive, *signature);
}

std::optional<QString> UpdateManager::whyBusy() const
{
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

void UpdateManager::cancelDownload()
{
    // The new copy is started already: only its own outcome ends the wait.
    if (m_updateStatus.kind() == UpdateStatus::Kind::readyToRelaunch)
        return;
    ++m_updateGeneration;
    if (m_activeDownload) {
        m_activeDownload->cancel();
        m_activeDownload->deleteLater();
    }
    m_activeDownload = nullptr;
    endDownload(m_downloadFolder);
    setDownloadProgress(std::nullopt);
    setUpdateStatus(UpdateStatus::idle());
}

void UpdateManager::endDownload(const QString& folder)
{
    removeFolder(folder);
    if (folder == m_downloadFolder)
        m_downloadFolder.clear();
}

void UpdateManager::resetUpdateStatus()
{
    if (m_updateStatus.kind() == UpdateStatus::Kind::readyToRelaunch)
        return;
    setUpdateStatus(UpdateStatus::idle());
}

void UpdateManager::performUpdate(const GitHubRelease& release, const GitHubReleaseAsset& archive,
                                  const GitHubReleaseAsset& signature)
{
    const quint64 generation = ++m_updateGeneration;
    const QString folder = temporaryRoot() + QStringLiteral("/zerbkorvel-update-") + freshUuid();
    QString error;
    if (!makePrivateFolder(folder, &error)) {
        setUpdateStatus(UpdateStatus::error(QStringLiteral("Не удалось создать временную папку: ") + error));
        return;
    }
    m_downloadFolder = folder;
    setUpdateStatus(UpdateStatus::downloading());
    setDownloadProgress(0.0);

    const auto current = [this, generation] { return generation == m_updateGeneration; };
    const auto downloadFailed = [this, current, folder](const QString& description) {
        if (m_activeDownload && current())
            m_activeDownload->deleteLater();
        if (!current()) {
            endDownload(folder);
            return;
        }
        m_activeDownload = nullptr;
        setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка скачивания: ") + description));
        setDownloadProgress(std::nullopt);
        endDownload(folder);
    };
    if (signature.size > maxSignatureSize) {
        downloadFailed(QStringLiteral("подпись релиза слишком велика"));
        return;
    }
    const QString signaturePath = folder + QStringLiteral("/release.sig");
    const QString archivePath = folder + QStringLiteral("/release.tar.xz");
    const QString announcedVersion = normalizedVersionString(release.tagName);
    auto* signatureDownload = new ReleaseDownload(m_network.get(), QUrl(signature.browserDownloadUrl, QUrl::StrictMode),
                                                  signature.size, signaturePath, this);
    m_activeDownload = signatureDownload;
    connect(signatureDownload, &ReleaseDownload::failed, this, downloadFailed);
    connect(signatureDownload, &ReleaseDownload::finished, this, [=, this] {
        signatureDownload->deleteLater();
        if (!current()) {
            endDownload(folder);
            return;
        }
        auto* archiveDownload = new ReleaseDownload(m_network.get(), QUrl(archive.browserDownloadUrl, QUrl::StrictMode),
                                                    archive.size, archivePath, this);
        m_activeDownload = archiveDownload;
        connect(archiveDownload, &ReleaseDownload::failed, this, downloadFailed);
        connect(archiveDownload, &ReleaseDownload::progress, this, [this, current](double fraction) {
            if (current())
                setDownloadProgress(fraction);
        });
        connect(archiveDownload, &ReleaseDownload::finished, this, [=, this] {
            archiveDownload->deleteLater();
            if (!current()) {
                endDownload(folder);
                return;
            }
            m_activeDownload = nullptr;
            setDownloadProgress(1.0);
            setUpdateStatus(UpdateStatus::installing());
            setDownloadProgress(std::nullopt);
            QFile signatureFile(signaturePath);
            const QByteArray signatureBytes =
                signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(maxSignatureSize) : QByteArray();
            install(generation, folder, archivePath, signatureBytes, announcedVersion);
        });
        archiveDownload->start();
    });
    signatureDownload->start();
}

void UpdateManager::install(quint64 generation, const QString& downloadFolder, const QString& archivePath,
                            const QByteArray& signature, const QString& announcedVersion)
{
    // A cancel that came while the status turned to installing has already moved the
    // generation on: the one the download ran under decides.
    if (generation != m_updateGeneration) {
        endDownload(downloadFolder);
        return;
    }
    const QString copy = installedCopyPath();
    const QByteArray key = m_env.publicKey;
    // Checking and unpacking run off the main thread; the result comes back here.
    auto* watcher = new QFutureWatcher<ReleaseInstaller::Outcome>(this);
    connect(watcher, &QFutureWatcher<ReleaseInstaller::Outcome>::finished, this,
            [this, watcher, generation, downloadFolder, copy] {
                watcher->deleteLater();
                const ReleaseInstaller::Outcome prepared = watcher->result();
                endDownload(downloadFolder);
                if (generation != m_updateGeneration) {
                    // Cancelled after the download: nothing is installed.
                    removeFolder(prepared.cleanUp);
                    return;
                }
                if (!prepared.ok) {
                    setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка установки: ") + prepared.error));
                    return;
                }
                setUpdateStatus(UpdateStatus::readyToRelaunch());
                replaceAndRelaunch(copy, prepared.path, prepared.cleanUp);
            });
    watcher->setFuture(QtConcurrent::run([archivePath, signature, key, copy, announcedVersion] {
        return ReleaseInstaller::prepare(archivePath, signature, key, copy, announcedVersion);
    }));
}
