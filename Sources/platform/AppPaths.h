#pragma once

#include <QString>

#include <optional>

// Folders of the application's own data.
namespace AppPaths {

// The user's data base folder ($XDG_DATA_HOME, else ~/.local/share); stands for
// Application Support.
QString applicationSupportBase();
// A path as the user would type it, with the home folder as "~".
QString shownPath(const QString& path);
// $XDG_CONFIG_HOME, else ~/.config.
QString configBase();
// applicationSupportBase()/<folderName>, created with missing parents; the folder
// itself is created 0700. Returns the path even when it could not be created.
QString ensurePrivateFolder(const QString& path);
// A private temporary folder for this process's short-lived files (mode 0700); empty when
// none could be made. Write into it through ensurePrivateTemporaryFolder(), which checks it.
QString privateTemporaryFolder();
// privateTemporaryFolder(), made again when it has gone (others may clean the runtime
// folder). None when what is there now is not a real folder of ours (a symlink, another
// user's folder): nothing may be written into it then.
std::optional<QString> ensurePrivateTemporaryFolder();

} // namespace AppPaths
