#pragma once

#include <QString>

#include <optional>

// Helpers the updater's files share; not for other callers.
namespace UpdateManagerDetail {

// A release tag as a version text: trimmed, without its leading "v".
QString normalizedVersionString(const QString& tag);
// A release's own notes, without the download section the release page appends; none
// when nothing is left.
std::optional<QString> releaseNotesBody(const std::optional<QString>& body);
// Removes the folder and everything in it; an empty path is none.
void removeFolder(const QString& path);

} // namespace UpdateManagerDetail
