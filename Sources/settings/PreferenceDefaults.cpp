/*
 * Supplies fallback values for preferences and reads stored ones so that callers get a usable
 * value. The default strings come from the preference table, while the option lists here also
 * serve as the allowed values for the normalizing functions. The loaders build on both: absent,
 * blank or unreadable data becomes a default or an empty result, never an error.
 */
#include "settings/PreferenceDefaults.h"

#include "settings/AppSettingsStorage.h"
#include "settings/PreferenceTable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <utility>

using PreferenceTable::Preference;

namespace PreferenceDefaults {

// Taken from the table row, so the default is changed there and not here.
QString defaultAPIBaseURL()
{
    return PreferenceTable::row(Preference::apiBaseURL).freshDefault.toString();
}

QString defaultTranscriptionModel()
{
    return PreferenceTable::row(Preference::transcriptionModel).freshDefault.toString();
}

QString defaultPostProcessingModel()
{
    return PreferenceTable::row(Preference::postProcessingModel).freshDefault.toString();
}

QString defaultPostProcessingFallbackModel()
{
    return PreferenceTable::row(Preference::postProcessingFallbackModel).freshDefault.toString();
}

QString defaultContextModel()
{
    return PreferenceTable::row(Preference::contextModel).freshDefault.toString();
}

// Also the whitelist of normalizedContextScreenshotMaxDimension(): a size removed here is no
// longer accepted from callers.
const QList<int>& contextScreenshotDimensionOptions()
{
    static const QList<int> options{1024, 768, 640, 512};
    return options;
}

const QList<LanguageOption>& transcriptionLanguageOptions()
{
    // Built once and returned by reference. The codes must stay lower case, since
    // normalizeTranscriptionLanguage() lowers its input before comparing.
    static const QList<LanguageOption> options = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"", "Auto-detect"},   {"en", "Английский"},  {"es", "Испанский"},     {"fr", "Французский"},
            {"de", "Немецкий"},    {"it", "Итальянский"}, {"pt", "Португальский"}, {"nl", "Нидерландский"},
            {"ru", "Русский"},     {"ja", "Японский"},    {"ko", "Корейский"},     {"zh", "Chinese"},
            {"ar", "Арабский"},    {"hi", "Хинди"},       {"tr", "Турецкий"},      {"pl", "Польский"},
            {"uk", "Ukrainian"},   {"sv", "Swedish"},     {"no", "Norwegian"},     {"da", "Danish"},
            {"fi", "Finnish"},     {"cs", "Czech"},       {"el", "Greek"},         {"he", "Hebrew"},
            {"vi", "Вьетнамский"}, {"th", "Тайский"},     {"id", "Индонезийский"}, {"ro", "Romanian"},
            {"hu", "Hungarian"},   {"ca", "Catalan"},
        };
        QList<LanguageOption> list;
        // The names hold Cyrillic text and need UTF-8 decoding; the codes are plain ASCII.
        for (const auto& [code, name] : rows)
            list.append(LanguageOption{QString::fromLatin1(code), QString::fromUtf8(name)});
        return list;
    }();
    return options;
}

QMap<QString, QString> defaultStylePresetPerSurface()
{
    return {
        {QStringLiteral("personal"), QStringLiteral("casual")},
        {QStringLiteral("work"), QStringLiteral("formal")},
        {QStringLiteral("email"), QStringLiteral("formal")},
        {QStringLiteral("other"), QStringLiteral("casual")},
    };
}

// " EN " becomes "en". A code outside the list, such as "en-US", gives an empty string; it is not
// shortened to "en".
QString normalizeTranscriptionLanguage(const QString& language)
{
    const QString code = language.trimmed().toLower();
    for (const LanguageOption& option : transcriptionLanguageOptions())
        if (option.code == code)
            return code;
    return {};
}

// Other sizes are not rounded to the nearest option: 768 stays, while 800 gives the default.
int normalizedContextScreenshotMaxDimension(int dimension)
{
    return contextScreenshotDimensionOptions().contains(dimension) ? dimension : defaultContextScreenshotMaxDimension;
}

} // namespace PreferenceDefaults

namespace StoredPreferences {

// Blank text counts as no key, but a key with spaces around it is returned as stored, untrimmed.
QString loadStoredAPIKey(AppSettingsStorage& storage, const QString& account)
{
    const std::optional<QString> stored = storage.load(account);
    return stored && !stored->trimmed().isEmpty() ? *stored : QString();
}

QString loadStoredAPIBaseURL(AppSettingsStorage& storage, const QString& account)
{
    const std::optional<QString> stored = storage.load(account);
    return stored && !stored->trimmed().isEmpty() ? *stored : PreferenceDefaults::defaultAPIBaseURL();
}

// Unlike the two loaders above, this one trims what it returns, and absent and blank values both
// come back empty.
QString loadOptionalStoredAPIValue(AppSettingsStorage& storage, const QString& account)
{
    return storage.load(account).value_or(QString()).trimmed();
}

QSet<QString> loadVocabularyDismissed(const UserDefaults& defaults)
{
    const QStringList list = PreferenceTable::read(defaults, Preference::vocabularyDismissed).toStringList();
    return QSet<QString>(list.cbegin(), list.cend());
}

// Stored entries are laid over the defaults, so a partial map works: {"work":"casual"} changes
// work and leaves personal, email and other at their defaults. Keys without a default are kept
// too.
QMap<QString, QString> loadStylePresetPerSurface(const UserDefaults& defaults)
{
    QMap<QString, QString> map = PreferenceDefaults::defaultStylePresetPerSurface();
    const QVariant data = PreferenceTable::read(defaults, Preference::stylePresetPerSurface);
    if (!data.isValid())
        return map;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return map;
    const QJsonObject stored = doc.object();
    // All values are checked before the first insert. With {"work":"casual","email":1} a single
    // pass could already have changed one entry before meeting the number; this way the defaults
    // come back whole.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (!it.value().isString())
            return map; // one value of another kind makes the whole map unreadable
    for (auto it = stored.begin(); it != stored.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

} // namespace StoredPreferences
