#pragma once

#include "context/VocabularySuggestion.h"

#include <QList>
#include <QString>

#include <memory>

class AppContextService;
class UserDefaults;

// The context service for a set of preference values; a screenshot size that is not
// offered gets the default size.
std::shared_ptr<const AppContextService> makeAppContextService(const QString& apiKey, const QString& baseURL,
                                                               const QString& customContextPrompt,
                                                               const QString& contextModel,
                                                               int contextScreenshotMaxDimension);

namespace StoredPreferences {

// The stored suggestions; none when nothing is stored or the list cannot be decoded.
QList<VocabularySuggestion> loadVocabularySuggestions(const UserDefaults& defaults);

} // namespace StoredPreferences
