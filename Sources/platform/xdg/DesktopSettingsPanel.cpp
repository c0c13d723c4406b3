/*
 * Picks and starts the settings program for a permission pane. command() makes the choice from its
 * arguments alone, with the program lookup passed in, while open() supplies the real environment
 * and PATH and launches the result.
 */
#include "platform/xdg/DesktopSettingsPanel.h"

#include "platform/Logging.h"

#include <QProcess>
#include <QStandardPaths>

namespace DesktopSettingsPanel {

namespace {

// Compares whole parts, ignoring case: "ubuntu:GNOME" matches GNOME, but "GNOME-Classic" alone
// does not.
bool desktopIs(const QString& currentDesktop, const QStringList& names)
{
    const QStringList parts = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        for (const QString& name : names) {
            if (part.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

const char* paneName(Permissions::SettingsPane pane)
{
    switch (pane) {
    case Permissions::SettingsPane::accessibility:
        return "accessibility";
    case Permissions::SettingsPane::microphone:
        return "microphone";
    case Permissions::SettingsPane::screenCapture:
        return "screen capture";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new pane is not handled.
    return "unknown";
}

} // namespace

std::optional<QStringList> command(Permissions::SettingsPane pane, const QString& currentDesktop,
                                   const std::function<QString(const QString&)>& findExecutable)
{
    // The other panes have no page to open, so the desktop is not even looked at.
    if (pane != Permissions::SettingsPane::microphone)
        return std::nullopt;
    // A matching desktop whose program is not installed does not end the search; control falls
    // through to the mixer at the end.
    if (desktopIs(currentDesktop, {QStringLiteral("GNOME"), QStringLiteral("Unity")})) {
        const QString program = findExecutable(QStringLiteral("gnome-control-center"));
        if (!program.isEmpty())
            return QStringList{program, QStringLiteral("sound")};
    }
    if (desktopIs(currentDesktop, {QStringLiteral("KDE")})) {
        // Tries the unversioned name first and takes the first one found.
        for (const QString& name : {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")}) {
            const QString program = findExecutable(name);
            if (!program.isEmpty())
                return QStringList{program, QStringLiteral("kcm_pulseaudio")};
        }
    }
    if (desktopIs(currentDesktop, {QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon")})) {
        const QString program = findExecutable(QStringLiteral("cinnamon-settings"));
        if (!program.isEmpty())
            return QStringList{program, QStringLiteral("sound")};
    }
    // Xfce, and any desktop without a page of its own: PulseAudio's mixer on its input
    // tab, where it is installed (it speaks to PipeWire's PulseAudio service too).
    const QString mixer = findExecutable(QStringLiteral("pavucontrol"));
    if (!mixer.isEmpty())
        return QStringList{mixer, QStringLiteral("--tab=4")};
    return std::nullopt;
}

bool open(Permissions::SettingsPane pane)
{
    const std::optional<QStringList> cmd =
        command(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!cmd) {
        qCInfo(lcPlatform, "This desktop has no settings page for the %s permission; nothing opened", paneName(pane));
        return false;
    }
    // The first element is the program and the rest are its arguments. True means only that the
    // process was launched, not that the page appeared.
    const bool started = QProcess::startDetached(cmd->first(), cmd->mid(1));
    if (started)
        qCInfo(lcPlatform, "Opened the desktop settings for the %s permission", paneName(pane));
    else
        qCWarning(lcPlatform, "The desktop settings for the %s permission did not start", paneName(pane));
    return started;
}

} // namespace DesktopSettingsPanel
