#pragma once

#include <QString>

// Where things are on the desktop named by $XDG_CURRENT_DESKTOP (colon-separated), in the
// words the user's texts use: the desktops' own settings apps by their Russian names.
namespace DesktopPlaces {

// The desktop's sound settings page: "Параметры > Звук" on GNOME, ...; for a desktop we do
// not know, a plain description.
QString soundSettings(const QString& currentDesktop);
// The same for the desktop $XDG_CURRENT_DESKTOP names.
QString soundSettings();

} // namespace DesktopPlaces
