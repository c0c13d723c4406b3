// The updater's alerts: an error, up to date, a fresh release, an available update and
// the release notes, with what their buttons start.
#include "updates/UpdateManager.h"

#include "platform/AppName.h"
#include "updates/UpdateAlerts.h"
#include "updates/UpdateManagerDetail.h"

using UpdateManagerDetail::releaseNotesBody;

namespace {

// Fractions are cut off, not rounded: 0.02 days is 0.48 h and reads as less than an hour, 0.5 days
// as 12 hours, 1.9 days (45 h) as 1 day. A negative age, from a publication date ahead of the
// clock, also lands in the first branch.
QString ageText(double days)
{
    const qint64 hours = qint64(days * 24.0);
    if (hours <= 0)
        return QStringLiteral("меньше часа назад");
    if (hours <= 23)
        return QString::number(hours) + QStringLiteral(" ч. назад");
    return QString::number(qint64(days)) + QStringLiteral(" дн. назад");
}

} // namespace

// ----- Alerts

QString UpdateManager::versionText(const GitHubRelease& release) const
{
    // The stored version has had its leading "v" removed by normalizedVersionString(), so it is
    // put back here; with none stored, the raw tag is shown unchanged.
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
    // Checked on every entry, so it also covers the call this method makes to itself after the
    // release notes were read.
    if (!m_latestRelease || whyBusy())
        return;
    // A copy, because the alert blocks while other events may run: a check finishing meanwhile can
    // replace m_latestRelease, and the buttons must act on the release that was shown.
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
    // The result is the index in the button list above, so the two must change together. Anything
    // other than 0 or 1 counts as waiting.
    if (clicked == 0) {
        installFromAlert(release);
    } else if (clicked == 1) {
        showReleaseNotes(release);
        // Offers the choice again from the current state, so a release that was withdrawn
        // meanwhile ends the exchange.
        showRecentReleaseAlert(daysSincePublished);
    } else {
        suppressPostTranscriptionReminder(release.tagName);
        // Takes back the flag finishCheck() raised for this user check. The version is not
        // recorded as skipped, so a later check can offer it again.
        setUpdateAvailable(false);
    }
}

void UpdateManager::showUpdateAlert()
{
    // An offer shown before the install began (the overlay's pill) leads nowhere now.
    if (!m_latestRelease || whyBusy())
        return;
    const GitHubRelease release = *m_latestRelease;
    // The date comes from a locale's format, which may already end in a full stop (Russian "г."),
    // so one is added only when missing. The last field carries the failure of the previous
    // install attempt, if there was one.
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
        installFromAlert(release);
        break;
    case 1:
        showReleaseNotes(release);
        showUpdateAlert();
        break;
    case 2:
        // Only the reminder for this tag is silenced; the update stays marked as available.
        suppressPostTranscriptionReminder(release.tagName);
        break;
    case 3:
        // finishCheck() compares this tag in automatic checks only, so a check the user starts
        // still offers the skipped version.
        setSkippedVersion(release.tagName);
        clearAvailableUpdate();
        break;
    default:
        break;
    }
}

void UpdateManager::installFromAlert(const GitHubRelease& release)
{
    // The flag is up only during the call, so downloadAndInstall() must take note of it before
    // returning; installs started elsewhere later do not inherit it.
    m_alertStartsInstall = true;
    downloadAndInstall(release);
    m_alertStartsInstall = false;
}

void UpdateManager::showReleaseNotes()
{
    if (m_latestRelease)
        showReleaseNotes(*m_latestRelease);
}

void UpdateManager::showReleaseNotes(const GitHubRelease& release)
{
    // The fallback sentence stands in when the body is missing or blank.
    const QString notes =
        releaseNotesBody(release.body).value_or(QStringLiteral("Для этой версии не опубликовано подробных заметок."));
    // Strict parsing turns a malformed address into an invalid URL instead of a repaired one. The
    // second button exists only if the address may be opened, which is why index 1 is tested
    // together with canOpen below.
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
