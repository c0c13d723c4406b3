/*
 * Turns raw preference values into ready-to-use objects: a shared, read-only context service, and
 * the list of vocabulary suggestions read back from storage. Both functions replace an unusable
 * input with a default or an empty result, so callers need no error path.
 */
#include "context/ContextPreferences.h"

#include "context/AppContextService.h"
#include "settings/PreferenceDefaults.h"
#include "settings/PreferenceTable.h"

// The default is declared in two places, so a change to just one of them stops the build here.
static_assert(PreferenceDefaults::defaultContextScreenshotMaxDimension ==
                  int(AppContextService::defaultScreenshotMaxDimension),
              "the preference's default screenshot size is the service's");

std::shared_ptr<const AppContextService> makeAppContextService(const QString& apiKey, const QString& baseURL,
                                                               const QString& customContextPrompt,
                                                               const QString& contextModel,
                                                               int contextScreenshotMaxDimension)
{
    // Normalised as an int first, because the service takes its limit as a double.
    const int dimension = PreferenceDefaults::normalizedContextScreenshotMaxDimension(contextScreenshotMaxDimension);
    return std::make_shared<const AppContextService>(apiKey, baseURL, customContextPrompt, contextModel,
                                                     double(dimension));
}

namespace StoredPreferences {

QList<VocabularySuggestion> loadVocabularySuggestions(const UserDefaults& defaults)
{
    const QVariant data = PreferenceTable::read(defaults, PreferenceTable::Preference::vocabularySuggestions);
    // An invalid variant means nothing is stored; a stored but undecodable list takes the value_or
    // path below instead.
    if (!data.isValid())
        return {};
    return VocabularySuggestion::decodeList(data.toByteArray()).value_or(QList<VocabularySuggestion>());
}

} // namespace StoredPreferences
