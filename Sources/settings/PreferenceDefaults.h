#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class AppSettingsStorage;
class UserDefaults;

// The values a preference falls back to, the choices some of them offer, and the rules
// that bring a loaded or assigned value onto one of those choices. Pure; any thread.
namespace PreferenceDefaults {

struct LanguageOption {
    QString code; // empty: automatic detection
    QString name;
};

// The same size as AppContextService's default (checked there).
constexpr int defaultContextScreenshotMaxDimension = 1024;

QString defaultAPIBaseURL();
QString defaultTranscriptionModel();
QString defaultPostProcessingModel();
QString defaultPostProcessingFallbackModel();
QString defaultContextModel();
const QList<int>& contextScreenshotDimensionOptions();
const QList<LanguageOption>& transcriptionLanguageOptions();
QMap<QString, QString> defaultStylePresetPerSurface();
// Trimmed, lower-cased, and kept only when it is an offered code; else empty.
QString normalizeTranscriptionLanguage(const QString& language);
// The size when it is one of the offered sizes, else the default size.
int normalizedContextScreenshotMaxDimension(int dimension);

} // namespace PreferenceDefaults

// How the preferences stored as more than one plain value are read at construction; a
// value that cannot be read loads as the default. Main thread (the stores are).
namespace StoredPreferences {

// A key that is missing or blank loads as empty.
QString loadStoredAPIKey(AppSettingsStorage& storage, const QString& account);
// A missing or blank address loads as the default address.
QString loadStoredAPIBaseURL(AppSettingsStorage& storage, const QString& account);
QString loadOptionalStoredAPIValue(AppSettingsStorage& storage, const QString& account);
QSet<QString> loadVocabularyDismissed(const UserDefaults& defaults);
// The defaults with the stored surfaces laid over them; a stored value that is not a
// string makes the whole stored map unreadable.
QMap<QString, QString> loadStylePresetPerSurface(const UserDefaults& defaults);

} // namespace StoredPreferences
