/*
 * Hands web addresses to the desktop and starts its autostart settings as a separate process. Each
 * opening method first asks a static function for a decision, then acts on it, logs a refusal or a
 * missing program, and reports the outcome as a bool. The decisions depend on their arguments
 * alone; the environment variable and the PATH are read only by openLoginItemsSettings.
 */
#include "settingswindow/SettingsLinks.h"

#include "platform/Logging.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool desktopIs(const QString& currentDesktop, const QStringList& names)
{
    // Whole entries are compared, ignoring case: "ubuntu:GNOME" matches GNOME through its second
    // part, while "GNOME-Flashback" alone does not. An empty value matches nothing.
    for (const QString& part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        for (const QString& name : names)
            if (part.compare(name, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

DesktopSettingsLinks& DesktopSettingsLinks::shared()
{
    static DesktopSettingsLinks links;
    return links;
}

bool DesktopSettingsLinks::isOpenableWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DesktopSettingsLinks::openWebPage(const QUrl& url)
{
    if (!isOpenableWebAddress(url)) {
        qCWarning(lcPlatform, "Not opening an address that is not a web page");
        return false;
    }
    return QDesktopServices::openUrl(url);
}

std::optional<QStringList>
DesktopSettingsLinks::loginItemsCommand(const QString& currentDesktop,
                                        const std::function<QString(const QString&)>& findExecutable)
{
    if (desktopIs(currentDesktop, {QStringLiteral("KDE")})) {
        // The order is the preference: the second name is looked up only when the first is not
        // found. With neither installed, control falls through to the desktops below, which a
        // colon-separated value may name too.
        for (const QString& name : {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")}) {
            const QString program = findExecutable(name);
            if (!program.isEmpty())
                return QStringList{program, QStringLiteral("kcm_autostart")};
        }
    }
    if (desktopIs(currentDesktop, {QStringLiteral("GNOME"), QStringLiteral("Unity"), QStringLiteral("MATE")})) {
        const QString program = findExecutable(QStringLiteral("gnome-session-properties"));
        if (!program.isEmpty())
            return QStringList{program};
    }
    return std::nullopt;
}

bool DesktopSettingsLinks::openLoginItemsSettings()
{
    const std::optional<QStringList> command =
        loginItemsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                          [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!command) {
        qCInfo(lcPlatform, "This desktop has no settings page for programs started at login; nothing opened");
        return false;
    }
    // The first element is the program and the rest its arguments; a one-element command gives an
    // empty argument list. Detached, the program keeps running after this process ends.
    const bool started = QProcess::startDetached(command->first(), command->mid(1));
    if (!started)
        qCWarning(lcPlatform, "The desktop's settings for programs started at login did not start");
    return started;
}
