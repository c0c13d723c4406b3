#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>

// Puts a copy's desktop entry and icons where the desktop looks for the user's own
// programs ($XDG_DATA_HOME/applications, $XDG_DATA_HOME/icons/hicolor), the entry
// starting that copy. Touches nothing else. Blocking file work; any thread.
namespace DesktopEntryInstaller {

// Reads <dataFolder>/applications/<identifier>.desktop and every
// <dataFolder>/icons/hicolor/<size>/apps/<identifier>.{png,svg}, and writes them under
// `targetDataHome` at the same relative paths, the entry's Exec (and TryExec) naming
// `executable`. Returns the files written, in the order written: the icons, then the
// entry. Fails, writing nothing, when the entry or every icon is missing; a failed
// write stops at that file.
Result<QStringList> install(const QString& identifier, const QString& dataFolder, const QString& executable,
                            const QString& targetDataHome);

// "zerbkorvel --install-desktop-entry": installs the running program's own entry and
// icons under $XDG_DATA_HOME, printing each file written; refuses a build tree. Returns
// the exit status.
int runCommand(const QString& identifier, const QString& executablePath);

// The entry's text with Exec and TryExec of its main group naming `executable`, and
// X-KDE-Wayland-Interfaces naming KWin's fake input and window list (which KWin grants to
// the program an entry names there), added to what the entry lists or as a new key.
QString pointedAt(const QString& entryText, const QString& executable);

inline constexpr char waylandInterfacesKey[] = "X-KDE-Wayland-Interfaces";
// The synthetic keys, and the window in front.
inline constexpr const char* waylandInterfaces[] = {"org_kde_kwin_fake_input", "org_kde_plasma_window_management"};

} // namespace DesktopEntryInstaller
