#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kind of application the dictated text goes to; each kind has its own writing style.
enum class DictationSurface { personal, work, email, other };

namespace DictationSurfaces {

QString rawValue(DictationSurface surface);
// Exactly "personal", "work", "email" or "other"; none for anything else.
std::optional<DictationSurface> fromRawValue(const QString& raw);
QString title(DictationSurface surface);
QString subtitle(DictationSurface surface);
QString icon(DictationSurface surface);
QList<DictationSurface> allCases();

// The surface of an application: an exact (case-sensitive) hit of the bundle identifier
// in the known-application table wins; otherwise the first keyword of the name table
// that the name contains, ignoring letter case; otherwise other. On Linux the bundle
// identifier is the window's WM_CLASS.
DictationSurface detect(const std::optional<QString>& bundleId, const std::optional<QString>& appName);

} // namespace DictationSurfaces
