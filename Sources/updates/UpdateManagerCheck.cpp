// The updater's checks: the feed's releases read as versions, the schedule of automatic
// checks and the flow of one check to its outcome.
#include "updates/UpdateManager.h"

#include "cloud/SecretDestination.h"
#include "platform/Logging.h"
#include "platform/Scheduler.h"
#include "updates/ReleaseDownload.h"
#include "updates/UpdateManagerDetail.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

using UpdateManagerDetail::normalizedVersionString;
using UpdateManagerDetail::releaseNotesBody;

// Removes surrounding whitespace and at most one leading "v" or "V": " v1.2.0 " becomes "1.2.0".
QString UpdateManagerDetail::normalizedVersionString(const QString& tag)
{
    QString text = tag.trimmed();
    if (text.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        text.remove(0, 1);
    return text;
}

std::optional<QString> UpdateManagerDetail::releaseNotesBody(const std::optional<QString>& body)
{
    if (!body)
        return std::nullopt;
    const QString trimmed = body->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The newline in the search text ties the match to the start of a line. "Fixes\n\n##
    // Download\nfiles" is cut before the heading, and the second trim removes the blank line left
    // over, giving "Fixes".
    const qsizetype cut = trimmed.indexOf(QStringLiteral("\n## Download"));
    if (cut < 0)
        return trimmed;
    const QString before = trimmed.left(cut).trimmed();
    if (before.isEmpty())
        return std::nullopt;
    return before;
}

namespace {

// A release younger than this many days is offered only in a check the user started.
constexpr double stabilityBufferDays = 3.0;
// Seven days in milliseconds: 7 × 86,400 × 1000 = 604,800,000.
constexpr qint64 checkIntervalMs = 604800LL * 1000;
constexpr double firstCheckDelaySeconds = 5.0;
// The hourly timer merely asks whether a check is due; shouldAutoCheck() decides by the interval
// above.
constexpr double checkTimerSeconds = 3600.0;

// Internet date-time, with or without fractional seconds; a date alone is not one.
std::optional<QDateTime> releasePublishedDate(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // The pattern settles the form, this the values: "2024-13-01T00:00:00Z" matches but has no
    // valid month. The zone is mandatory because Qt would read a text without one as local time.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// ICU's UDate counts milliseconds since the epoch, as Qt does, so the value passes unconverted. If
// ICU cannot create a format, Qt's short local date is used.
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

// Releases whose tag is not a version or whose date cannot be read are dropped. The result
// ascends, and finishCheck() relies on its last element being the latest.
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
    // Lowest version first; the same version published on 1 May and again on 3 May ends with the
    // one of 3 May.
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

std::optional<QString> aggregatedReleaseNotes(const QList<GitHubRelease>& releases)
{
    QStringList parts;
    // The input ascends by version, so walking it backwards puts the newest notes first. Releases
    // without usable notes leave no gap.
    for (auto it = releases.crbegin(); it != releases.crend(); ++it) {
        if (const std::optional<QString> notes = releaseNotesBody(it->body))
            parts.append(*notes);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

// Only the body changes: tag, page and assets stay those of the latest release, which is the one
// installed. If no included release has notes, its own body is kept.
GitHubRelease releaseWithAggregatedNotes(const GitHubRelease& latest, const QList<GitHubRelease>& included)
{
    GitHubRelease release = latest;
    if (const std::optional<QString> notes = aggregatedReleaseNotes(included))
        release.body = notes;
    return release;
}

} // namespace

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

// The repetition is a chain of single timers, each scheduling the next with the same generation.
// After a second startPeriodicChecks() the current generation is 2, so the pending callback
// carrying 1 returns without rescheduling and its chain ends.
void UpdateManager::scheduleHourlyCheck(quint64 generation)
{
    m_scheduler->schedule(checkTimerSeconds, this, [this, generation] {
        if (generation != m_timerGeneration)
            return;
        // Rescheduled before the check, so the chain goes on whatever the check decides.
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
    // Without a recorded check one is due at once; otherwise strictly more than the interval must
    // have passed. A recorded date ahead of the clock gives a negative span and is not due.
    return m_lastCheckDate->msecsTo(now()) > checkIntervalMs;
}

// ----- Check flow

void UpdateManager::checkForUpdates(bool userInitiated)
{
    const std::optional<QString> buildTag = m_env.bundle.stringValue(QStringLiteral("ZerbKorvelBuildTag"));
    const QString runningVersion =
        m_env.bundle.stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0.0.0"));
    // A build without this tag runs no automatic checks, but the user can still start one.
    if (!userInitiated && !buildTag)
        return;
    // Its outcome would offer an install that cannot start now.
    if (const std::optional<QString> busy = whyBusy()) {
        // Returns before the counter is raised, so this path emits no checkFinished(), and even a
        // user check gets no alert.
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
        // Balances the increment above, and does so before the modal alert, so that isChecking()
        // is already false while it is open.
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
    // Under this policy Qt follows a redirect only after redirectAllowed() is emitted, so every
    // hop passes the same test as the first address. An abort still emits finished(), which brings
    // the check to its end.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (SecretDestination::isAllowed(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // Stopped as soon as it outgrows any feed; the check then reports it as too large.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The announced total can stop the transfer early; it is -1 when unknown, so the received
        // bytes are tested too.
        if (received > maxFeedSize || total > maxFeedSize) {
            // Set before abort(), which emits finished(): finishCheck() reads this property to
            // tell the size limit from a network error.
            reply->setProperty("zkTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated, buildTag, runningVersion] {
        // Deferred, since finishCheck() still reads the reply and an object must not be deleted
        // inside its own signal.
        reply->deleteLater();
        finishCheck(reply, userInitiated, buildTag, runningVersion);
    });
}

void UpdateManager::endCheck(bool userInitiated)
{
    // With two overlapping checks the count goes 2, 1, 0, and only the last one announces the
    // change; checkFinished() is emitted for each.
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
        // Ended before the alert because the alert blocks until closed. In an automatic check the
        // alert is dropped, so its errors are not shown either.
        endCheck(userInitiated);
        if (userInitiated && alert)
            alert();
    };
    const auto error = [&](const QString& message) { finish([this, message] { showErrorAlert(message); }); };
    const auto upToDate = [&] { finish([this] { showUpToDateAlert(); }); };

    // Tested first: the aborted reply would otherwise be reported as a network failure.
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
    // Treated as a feed without releases: the check counts as completed and the previously known
    // release is forgotten.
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
    // Reading one byte beyond the limit distinguishes a body of exactly 4,194,304 bytes from a
    // longer one.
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
    // Reached only with a decoded feed. Network, status and decoding failures leave the old date,
    // so an automatic check that was due stays due at the next hourly tick.
    setLastCheckDate(now());

    const std::optional<SemanticVersion> running = SemanticVersion::parse(runningVersionText);
    // A missing bundle version was replaced by "0.0.0" in checkForUpdates(), so this concerns one
    // that is present but malformed.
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
    // Collects what the user has missed: running 1.2.0 with 1.1.0, 1.2.0, 1.3.0 and 1.4.0 in the
    // feed gives 1.3.0 and 1.4.0.
    for (const SemanticRelease& candidate : candidates) {
        if (candidate.version > *running && candidate.version <= latest.version)
            included.append(candidate.release);
    }
    // Published before the comparison below, so the release notes can be shown even when nothing
    // newer exists.
    setLatest(releaseWithAggregatedNotes(latest.release, included), latest.versionString, latest.releaseDateString);

    // A matching build tag means up to date even if the bundle's version number is lower than the
    // release's.
    if ((buildTag && *buildTag == latest.release.tagName) || latest.version <= *running) {
        setUpdateAvailable(false);
        upToDate();
        return;
    }
    // Milliseconds to fractional days: 129,600,000 / 1000 / 86,400 = 1.5. A publication date in
    // the future gives a negative age and counts as fresh.
    const double age = double(latest.publishedDate.msecsTo(now())) / 1000.0 / 86400.0;
    if (age < stabilityBufferDays) {
        // An automatic check lowers the flag here, so a fresh release stays unannounced until it
        // has aged or the user asks.
        setUpdateAvailable(userInitiated);
        finish([this, age] { showRecentReleaseAlert(age); });
        return;
    }
    if (!userInitiated && skippedVersion() == latest.release.tagName) {
        setUpdateAvailable(false);
        finish({});
        return;
    }
    // Raised for both kinds of check; only a user check goes on to the alert.
    setUpdateAvailable(true);
    finish([this] { showUpdateAlert(); });
}
