/*
 * Tests the desktop list against known names in a fixed order and returns the text of the first
 * that matches, so "KDE:GNOME" gives the GNOME text although KDE stands first in the list.
 */
#include "platform/DesktopPlaces.h"

#include <QStringList>

namespace DesktopPlaces {

namespace {

bool names(const QString& currentDesktop, const char* name)
{
    for (const QString& part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Whole entries are compared: "ubuntu:GNOME" matches GNOME, "GNOME-Flashback" alone does
        // not.
        if (part.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString soundSettings(const QString& currentDesktop)
{
    if (names(currentDesktop, "GNOME") || names(currentDesktop, "Unity"))
        return QStringLiteral("Параметры GNOME > Звук");
    if (names(currentDesktop, "KDE"))
        return QStringLiteral("Параметры системы KDE > Звук");
    if (names(currentDesktop, "X-Cinnamon") || names(currentDesktop, "Cinnamon"))
        return QStringLiteral("Параметры системы Cinnamon > Звук");
    if (names(currentDesktop, "XFCE"))
        return QStringLiteral("Регулятор громкости PulseAudio (Xfce > Звук и видео)");
    // Also reached when the variable is unset: an empty string splits into no parts.
    return QStringLiteral("the sound settings of your desktop");
}

QString soundSettings()
{
    return soundSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

} // namespace DesktopPlaces
