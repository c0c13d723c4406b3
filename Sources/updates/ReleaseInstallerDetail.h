#pragma once

#include "updates/ReleaseInstaller.h"

// Helpers the installer's files share; not for other callers.
namespace ReleaseInstaller::detail {

Outcome failure(QString error);
Outcome success(QString path, QString cleanUp = {});
// The errno of the failed call as a short text for the user (logged with `what`).
QString systemError(const char* what);
// A regular file, not followed through a link.
bool isRegularFile(const QString& path);
// Removes the folder and everything in it; true when nothing is left (or nothing was).
bool removeTree(const QString& path);

} // namespace ReleaseInstaller::detail
