/*
 * Gives the main window's views the real desktop services: clipboard, browser, timer and account
 * database. Web pages pass the check in openWebPage before they reach the virtual openURL, so an
 * override of openURL sees only what was accepted. The name lookup hands its two account fields to
 * fullUserNameOf, which works on plain strings.
 */
#include "mainwindow/MainWindowEnvironment.h"

#include "cloud/CloudSession.h"
#include "platform/TimerScheduler.h"
#include "settingssheet/SettingsSheetEnvironment.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <pwd.h>
#include <unistd.h>

CloudSession* MainWindowEnvironment::cloudSession() const
{
    // Asked first, so that a view drawn before the session is configured gets null and not a call
    // to shared().
    return CloudSession::hasShared() ? &CloudSession::shared() : nullptr;
}

void MainWindowEnvironment::copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

bool MainWindowEnvironment::openWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A host is required too, so "https:page" is refused although its scheme fits.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // True means the address was handed over, not that a browser opened it.
    openURL(url);
    return true;
}

void MainWindowEnvironment::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

Scheduler& MainWindowEnvironment::scheduler()
{
    return TimerScheduler::shared();
}

QString MainWindowEnvironment::fullUserName() const
{
    // Read once: the home tab asks on every state change, and the account database may be
    // remote.
    static const QString name = [] {
        // The entry lives in storage that later account lookups may overwrite, so its fields are
        // copied into strings at once.
        const passwd* entry = getpwuid(getuid());
        if (!entry)
            return QString();
        return fullUserNameOf(entry->pw_gecos ? QString::fromLocal8Bit(entry->pw_gecos) : QString(),
                              entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString());
    }();
    return name;
}

QString MainWindowEnvironment::fullUserNameOf(const QString& gecos, const QString& loginName)
{
    // The GECOS field's first comma-separated part holds the full name.
    const QString full = gecos.section(QLatin1Char(','), 0, 0);
    // Trimming serves only the blank test: "Ann,Room 4" gives "Ann", while " ,Room 4" falls back
    // to the login name.
    return full.trimmed().isEmpty() ? loginName : full;
}

QUrl MainWindowEnvironment::siteURL()
{
    return ProductSite::baseURL();
}

QUrl MainWindowEnvironment::pricingURL()
{
    return ProductSite::pricingPage();
}

QUrl MainWindowEnvironment::repositoryURL()
{
    return QUrl(QStringLiteral("https://github.com/zerbkorvel/zerbkorvel"));
}

QUrl MainWindowEnvironment::issuesURL()
{
    return QUrl(repositoryURL().toString() + QStringLiteral("/issues"));
}
