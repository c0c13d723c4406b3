// AppState's persisted preferences: how each is loaded at construction and written back
// on every assignment.

#include "app/AppState.h"

#include "platform/UserDefaults.h"
#include "settings/PreferenceDefaults.h"
#include "settings/PreferenceTable.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using PreferenceTable::Preference;

namespace {

// The name a preference is stored under; for the provider's keys and addresses the same text is
// the account given to the settings storage.
QString keyOf(Preference p)
{
    return PreferenceTable::key(p);
}

// The line breaks that separate vocabulary entries (the Unicode newline characters).
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // A carriage return followed by a line feed counts as two breaks; the empty piece between them
    // is skipped where the vocabulary is split.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

// Like the other loaders, this assigns the members directly: nothing is signalled and nothing is
// written back.
void AppState::loadPhaseOnePreferences()
{
    m_scratchpadText = PreferenceTable::read(m_defaults, Preference::scratchpadText).toString();
    m_styleLearningEnabled = PreferenceTable::read(m_defaults, Preference::styleLearningEnabled).toBool();
    m_vocabularySuggestions = StoredPreferences::loadVocabularySuggestions(m_defaults);
    m_vocabularyDismissed = StoredPreferences::loadVocabularyDismissed(m_defaults);
    m_stylePresetPerSurface = StoredPreferences::loadStylePresetPerSurface(m_defaults);
}

// Draws on two places: the keys and addresses come through the settings storage, the setup flag
// and the model names from the defaults.
void AppState::loadProviderPreferences()
{
    const auto read = [this](Preference p) { return PreferenceTable::read(m_defaults, p); };
    m_hasCompletedSetup = read(Preference::hasCompletedSetup).toBool();
    // The settings store is read for these four accounts in this order.
    m_apiKey = StoredPreferences::loadStoredAPIKey(m_settingsStorage, keyOf(Preference::apiKey));
    m_apiBaseURL = StoredPreferences::loadStoredAPIBaseURL(m_settingsStorage, keyOf(Preference::apiBaseURL));
    m_transcriptionModel = read(Preference::transcriptionModel).toString();
    m_transcriptionAPIURL =
        StoredPreferences::loadOptionalStoredAPIValue(m_settingsStorage, keyOf(Preference::transcriptionAPIURL));
    m_transcriptionAPIKey =
        StoredPreferences::loadStoredAPIKey(m_settingsStorage, keyOf(Preference::transcriptionAPIKey));
    m_postProcessingModel = read(Preference::postProcessingModel).toString();
    m_postProcessingFallbackModel = read(Preference::postProcessingFallbackModel).toString();
    m_contextModel = read(Preference::contextModel).toString();
}

void AppState::loadTextPreferences()
{
    const auto read = [this](Preference p) { return PreferenceTable::read(m_defaults, p).toString(); };
    m_customVocabulary = read(Preference::customVocabulary);
    // Normalized in memory only; the stored text stays as it was until the next assignment.
    m_transcriptionLanguage =
        PreferenceDefaults::normalizeTranscriptionLanguage(read(Preference::transcriptionLanguage));
    m_customSystemPrompt = read(Preference::customSystemPrompt);
    m_customContextPrompt = read(Preference::customContextPrompt);
    m_customSystemPromptLastModified = read(Preference::customSystemPromptLastModified);
    m_customContextPromptLastModified = read(Preference::customContextPromptLastModified);
    m_outputLanguage = read(Preference::outputLanguage);
}

void AppState::loadRemainingPreferences()
{
    const auto read = [this](Preference p) { return PreferenceTable::read(m_defaults, p); };
    // Checked as the stored 64-bit number, so a huge value cannot wrap onto an offered size.
    const qint64 dimension = read(Preference::contextScreenshotMaxDimension).toLongLong();
    // The second test catches truncation: if 1024 is an offered size, a stored 4294968320 becomes
    // 1024 as an int and passes the first test, but differs from the 64-bit number. A size that is
    // refused loads as the default and stays stored.
    m_contextScreenshotMaxDimension =
        PreferenceDefaults::contextScreenshotDimensionOptions().contains(int(dimension)) &&
                dimension == qint64(int(dimension))
            ? int(dimension)
            : PreferenceDefaults::defaultContextScreenshotMaxDimension;
    // A negative stored delay loads as 0 but stays stored until the next assignment.
    m_shortcutStartDelay = std::max(0.0, read(Preference::shortcutStartDelay).toDouble());
    m_isCommandModeEnabled = read(Preference::isCommandModeEnabled).toBool();
    // Text that names no known style loads as automatic, so a damaged or unknown value does not
    // stop the load.
    m_commandModeStyle = CommandModeStyles::fromRawValue(read(Preference::commandModeStyle).toString())
                             .value_or(CommandModeStyle::automatic);
    // Unknown text falls back to the option modifier in the same way.
    m_commandModeManualModifier =
        CommandModeManualModifiers::fromRawValue(read(Preference::commandModeManualModifier).toString())
            .value_or(CommandModeManualModifier::option);
    m_preserveClipboard = read(Preference::preserveClipboard).toBool();
    m_realtimeStreamingEnabled = read(Preference::realtimeStreamingEnabled).toBool();
    m_realtimeStreamingModel = read(Preference::realtimeStreamingModel).toString();
    m_dictationAudioInterruptionEnabled = read(Preference::dictationAudioInterruptionEnabled).toBool();
    m_isPressEnterVoiceCommandEnabled = read(Preference::isPressEnterVoiceCommandEnabled).toBool();
    // With no stored choice, a volume of 0.4 turns alerts on and 0 turns them off; a stored choice
    // wins whatever the volume is.
    m_soundVolume = read(Preference::soundVolume).toFloat();
    // Read after the volume: without a stored value, alerts are on exactly when it is above 0.
    m_alertSoundsEnabled = m_defaults.hasObject(keyOf(Preference::alertSoundsEnabled))
                               ? m_defaults.boolValue(keyOf(Preference::alertSoundsEnabled))
                               : m_soundVolume > 0;
    // This fills only the plain list. precomputeMacros() has to run after it before
    // findMatchingMacro() can find the loaded macros.
    m_voiceMacros = StoredPreferences::loadVoiceMacros(m_defaults);
}

// ----- Provider, models, languages, prompts

void AppState::setHasCompletedSetup(bool value)
{
    // The setters share this order: publish first, then write the member rather than the argument,
    // so the stored value is the one the getter returns.
    publish(m_hasCompletedSetup, value, &AppState::hasCompletedSetupChanged);
    m_defaults.setBool(keyOf(Preference::hasCompletedSetup), m_hasCompletedSetup);
}

// The member keeps the text as given, and only the stored copy is trimmed. The secret store
// answers later through the completion; a refusal does not put the old key back into the member,
// so the new one stays in use for this run.
void AppState::setApiKey(const QString& value, SecretStore::Completion stored)
{
    publish(m_apiKey, value, &AppState::apiKeyChanged);
    persistAPIKey(m_apiKey, std::move(stored));
    rebuildContextService();
}

void AppState::setApiBaseURL(const QString& value)
{
    publish(m_apiBaseURL, value, &AppState::apiBaseURLChanged);
    persistAPIBaseURL(m_apiBaseURL);
    // The address is built into the context service, so the service has to be made anew.
    rebuildContextService();
}

// The transcription address, key and model are not inputs of the context service, so their setters
// do not rebuild it.
void AppState::setTranscriptionAPIURL(const QString& value)
{
    publish(m_transcriptionAPIURL, value, &AppState::transcriptionAPIURLChanged);
    persistOptionalAPIValue(m_transcriptionAPIURL, keyOf(Preference::transcriptionAPIURL));
}

void AppState::setTranscriptionAPIKey(const QString& value)
{
    publish(m_transcriptionAPIKey, value, &AppState::transcriptionAPIKeyChanged);
    // Key and address share one helper; the settings storage decides by the account name whether a
    // value goes to the secret store or to the file.
    persistOptionalAPIValue(m_transcriptionAPIKey, keyOf(Preference::transcriptionAPIKey));
}

void AppState::setTranscriptionModel(const QString& value)
{
    publish(m_transcriptionModel, value, &AppState::transcriptionModelChanged);
    m_defaults.setString(keyOf(Preference::transcriptionModel), m_transcriptionModel);
}

void AppState::setPostProcessingModel(const QString& value)
{
    publish(m_postProcessingModel, value, &AppState::postProcessingModelChanged);
    m_defaults.setString(keyOf(Preference::postProcessingModel), m_postProcessingModel);
}

void AppState::setPostProcessingFallbackModel(const QString& value)
{
    publish(m_postProcessingFallbackModel, value, &AppState::postProcessingFallbackModelChanged);
    m_defaults.setString(keyOf(Preference::postProcessingFallbackModel), m_postProcessingFallbackModel);
}

void AppState::setContextModel(const QString& value)
{
    publish(m_contextModel, value, &AppState::contextModelChanged);
    m_defaults.setString(keyOf(Preference::contextModel), m_contextModel);
    // After the publish, because the rebuild reads the member.
    rebuildContextService();
}

void AppState::setTranscriptionLanguage(const QString& value)
{
    // Announced as given before it is normalized, so observers of a value that normalizing changes
    // get two signals: the raw text, then the code.
    publish(m_transcriptionLanguage, value, &AppState::transcriptionLanguageChanged);
    const QString normalized = PreferenceDefaults::normalizeTranscriptionLanguage(m_transcriptionLanguage);
    // The recursion ends only because normalizing an already normalized value leaves it alone; a
    // change to the normalizing function must keep that true.
    if (normalized != m_transcriptionLanguage) {
        // The nested assignment finds nothing to change and writes the code.
        setTranscriptionLanguage(normalized);
        return;
    }
    m_defaults.setString(keyOf(Preference::transcriptionLanguage), m_transcriptionLanguage);
}

void AppState::setOutputLanguage(const QString& value)
{
    publish(m_outputLanguage, value, &AppState::outputLanguageChanged);
    m_defaults.setString(keyOf(Preference::outputLanguage), m_outputLanguage);
}

// Unlike the context prompt below, this prompt is not part of the context service, so no rebuild
// follows.
void AppState::setCustomSystemPrompt(const QString& value)
{
    publish(m_customSystemPrompt, value, &AppState::customSystemPromptChanged);
    m_defaults.setString(keyOf(Preference::customSystemPrompt), m_customSystemPrompt);
}

void AppState::setCustomContextPrompt(const QString& value)
{
    publish(m_customContextPrompt, value, &AppState::customContextPromptChanged);
    m_defaults.setString(keyOf(Preference::customContextPrompt), m_customContextPrompt);
    rebuildContextService();
}

// Kept apart from the prompt itself: setCustomSystemPrompt() does not touch it, so a caller that
// edits the prompt and wants the two in step assigns both.
void AppState::setCustomSystemPromptLastModified(const QString& value)
{
    publish(m_customSystemPromptLastModified, value, &AppState::customSystemPromptLastModifiedChanged);
    m_defaults.setString(keyOf(Preference::customSystemPromptLastModified), m_customSystemPromptLastModified);
}

// Separate from setCustomContextPrompt() in the same way, and without a rebuild, since the service
// does not take this value.
void AppState::setCustomContextPromptLastModified(const QString& value)
{
    publish(m_customContextPromptLastModified, value, &AppState::customContextPromptLastModifiedChanged);
    m_defaults.setString(keyOf(Preference::customContextPromptLastModified), m_customContextPromptLastModified);
}

void AppState::setContextScreenshotMaxDimension(int value)
{
    publish(m_contextScreenshotMaxDimension, value, &AppState::contextScreenshotMaxDimensionChanged);
    const int normalized = PreferenceDefaults::normalizedContextScreenshotMaxDimension(m_contextScreenshotMaxDimension);
    // There is no return after the nested call. By then the member holds the normalized size, so
    // the lines below write the same number again and rebuild the service from it once more.
    if (normalized != m_contextScreenshotMaxDimension)
        setContextScreenshotMaxDimension(normalized);
    m_defaults.setInteger(keyOf(Preference::contextScreenshotMaxDimension), m_contextScreenshotMaxDimension);
    rebuildContextService();
}

// Text of blanks only removes the key, and " abc " is saved as "abc". The completion goes to
// whichever branch runs, so the caller gets one answer for either. A removal can be refused while
// the stored key could not be read.
void AppState::persistAPIKey(const QString& value, SecretStore::Completion stored)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        m_settingsStorage.remove(keyOf(Preference::apiKey), std::move(stored));
    else
        m_settingsStorage.save(trimmed, keyOf(Preference::apiKey), std::move(stored));
}

// The comparison is exact once the blanks are trimmed: the default with a slash added counts as a
// chosen address and is saved.
void AppState::persistAPIBaseURL(const QString& value)
{
    const QString trimmed = value.trimmed();
    // The default is never stored, so a user who never chose an address follows it.
    if (trimmed.isEmpty() || trimmed == PreferenceDefaults::defaultAPIBaseURL())
        m_settingsStorage.remove(keyOf(Preference::apiBaseURL));
    else
        m_settingsStorage.save(trimmed, keyOf(Preference::apiBaseURL));
}

// For values without a default of their own: blank text removes the account, anything else is
// saved trimmed.
void AppState::persistOptionalAPIValue(const QString& value, const QString& account)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        m_settingsStorage.remove(account);
    else
        m_settingsStorage.save(trimmed, account);
}

// These five values are handed over when the service is made. A setter that changes one of them
// has to call rebuildContextService(), or the service goes on with the old value; a new input here
// needs the same call in its setter.
std::shared_ptr<const AppContextService> AppState::makeAppContextService() const
{
    return ::makeAppContextService(m_apiKey, m_apiBaseURL, m_customContextPrompt, m_contextModel,
                                   m_contextScreenshotMaxDimension);
}

// Puts a new service in place of the old one instead of altering it, so code that still holds the
// earlier shared pointer can finish with that one.
void AppState::rebuildContextService()
{
    m_contextService = makeAppContextService();
}

// ----- Dictation behaviour

void AppState::setIsCommandModeEnabled(bool value)
{
    publish(m_isCommandModeEnabled, value, &AppState::isCommandModeEnabledChanged);
    m_defaults.setBool(keyOf(Preference::isCommandModeEnabled), m_isCommandModeEnabled);
    // Last, so the monitoring restarts when both the member and the defaults already hold the new
    // value.
    m_shortcutMonitoring.restartHotkeyMonitoring();
}

void AppState::setCommandModeStyle(CommandModeStyle value)
{
    publish(m_commandModeStyle, value, &AppState::commandModeStyleChanged);
    // Stored as the text that loadRemainingPreferences() parses; if these texts change, choices
    // stored earlier load as the fallback.
    m_defaults.setString(keyOf(Preference::commandModeStyle), CommandModeStyles::rawValue(m_commandModeStyle));
    m_shortcutMonitoring.restartHotkeyMonitoring();
}

void AppState::setCommandModeManualModifier(CommandModeManualModifier value)
{
    publish(m_commandModeManualModifier, value, &AppState::commandModeManualModifierChanged);
    m_defaults.setString(keyOf(Preference::commandModeManualModifier),
                         CommandModeManualModifiers::rawValue(m_commandModeManualModifier));
    // The modifier belongs to the shortcut handling as well, so the monitoring restarts here as
    // for the style.
    m_shortcutMonitoring.restartHotkeyMonitoring();
}

void AppState::setShortcutStartDelay(double value)
{
    publish(m_shortcutStartDelay, value, &AppState::shortcutStartDelayChanged);
    m_defaults.setDouble(keyOf(Preference::shortcutStartDelay), m_shortcutStartDelay);
}

void AppState::setPreserveClipboard(bool value)
{
    publish(m_preserveClipboard, value, &AppState::preserveClipboardChanged);
    m_defaults.setBool(keyOf(Preference::preserveClipboard), m_preserveClipboard);
}

void AppState::setIsPressEnterVoiceCommandEnabled(bool value)
{
    publish(m_isPressEnterVoiceCommandEnabled, value, &AppState::isPressEnterVoiceCommandEnabledChanged);
    m_defaults.setBool(keyOf(Preference::isPressEnterVoiceCommandEnabled), m_isPressEnterVoiceCommandEnabled);
}

// Leaves the alert switch alone; the volume decides that switch only at load, and only while no
// choice is stored.
void AppState::setSoundVolume(float value)
{
    publish(m_soundVolume, value, &AppState::soundVolumeChanged);
    m_defaults.setFloat(keyOf(Preference::soundVolume), m_soundVolume);
}

// The first assignment stores a choice, and from then on later loads no longer derive the switch
// from the volume.
void AppState::setAlertSoundsEnabled(bool value)
{
    publish(m_alertSoundsEnabled, value, &AppState::alertSoundsEnabledChanged);
    m_defaults.setBool(keyOf(Preference::alertSoundsEnabled), m_alertSoundsEnabled);
}

void AppState::setRealtimeStreamingEnabled(bool value)
{
    publish(m_realtimeStreamingEnabled, value, &AppState::realtimeStreamingEnabledChanged);
    m_defaults.setBool(keyOf(Preference::realtimeStreamingEnabled), m_realtimeStreamingEnabled);
}

void AppState::setRealtimeStreamingModel(const QString& value)
{
    publish(m_realtimeStreamingModel, value, &AppState::realtimeStreamingModelChanged);
    m_defaults.setString(keyOf(Preference::realtimeStreamingModel), m_realtimeStreamingModel);
}

void AppState::setDictationAudioInterruptionEnabled(bool value)
{
    publish(m_dictationAudioInterruptionEnabled, value, &AppState::dictationAudioInterruptionEnabledChanged);
    m_defaults.setBool(keyOf(Preference::dictationAudioInterruptionEnabled), m_dictationAudioInterruptionEnabled);
}

void AppState::setScratchpadText(const QString& value)
{
    publish(m_scratchpadText, value, &AppState::scratchpadTextChanged);
    m_defaults.setString(keyOf(Preference::scratchpadText), m_scratchpadText);
}

void AppState::setStyleLearningEnabled(bool value)
{
    publish(m_styleLearningEnabled, value, &AppState::styleLearningEnabledChanged);
    m_defaults.setBool(keyOf(Preference::styleLearningEnabled), m_styleLearningEnabled);
}

// ----- Vocabulary, style presets, voice macros

void AppState::setCustomVocabulary(const QString& value)
{
    publish(m_customVocabulary, value, &AppState::customVocabularyChanged);
    m_defaults.setString(keyOf(Preference::customVocabulary), m_customVocabulary);
}

void AppState::setVocabularySuggestions(const QList<VocabularySuggestion>& value)
{
    publish(m_vocabularySuggestions, value, &AppState::vocabularySuggestionsChanged);
    // The saving step encodes the member, so it has to follow the publish.
    saveVocabularySuggestions();
}

void AppState::saveVocabularySuggestions()
{
    m_defaults.setData(keyOf(Preference::vocabularySuggestions),
                       VocabularySuggestion::encodeList(m_vocabularySuggestions));
}

void AppState::setVocabularyDismissed(const QSet<QString>& value)
{
    publish(m_vocabularyDismissed, value, &AppState::vocabularyDismissedChanged);
    saveVocabularyDismissed();
}

void AppState::saveVocabularyDismissed()
{
    // A set has no fixed order, so the stored array may be ordered differently from one write to
    // the next; only membership counts.
    m_defaults.setStringArray(keyOf(Preference::vocabularyDismissed), m_vocabularyDismissed.values());
}

void AppState::setStylePresetPerSurface(const QMap<QString, QString>& value)
{
    publish(m_stylePresetPerSurface, value, &AppState::stylePresetPerSurfaceChanged);
    // The whole map is stored as one JSON object from surface to preset, so changing a single
    // surface rewrites all of them.
    QJsonObject o;
    for (auto it = m_stylePresetPerSurface.cbegin(); it != m_stylePresetPerSurface.cend(); ++it)
        o.insert(it.key(), it.value());
    m_defaults.setData(keyOf(Preference::stylePresetPerSurface), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void AppState::setVoiceMacros(const QList<VoiceMacro>& value)
{
    publish(m_voiceMacros, value, &AppState::voiceMacrosChanged);
    m_defaults.setData(keyOf(Preference::voiceMacros), VoiceMacro::encodeList(m_voiceMacros));
    // Matching uses the precomputed list, so it is refreshed after the member changed. While
    // voiceMacrosChanged is being delivered, findMatchingMacro() still answers from the old
    // macros.
    precomputeMacros();
}

// Derives the matching list from m_voiceMacros; it has to run again after each change to that
// member.
void AppState::precomputeMacros()
{
    m_precomputedMacros = VoiceMacros::precompute(m_voiceMacros);
}

// Looks only at the precomputed list, so the macros are not prepared again for each transcript.
std::optional<VoiceMacro> AppState::findMatchingMacro(const QString& transcript) const
{
    return VoiceMacros::findMatchingMacro(m_precomputedMacros, transcript);
}

// Adds the term to the custom vocabulary unless it is there already in any letter case, then takes
// it off the suggestions in both cases. A blank term changes nothing.
void AppState::acceptVocabularySuggestion(const QString& term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString lowered = trimmed.toLower();

    // Collects the present entries in lower case, split at line breaks, commas and semicolons:
    // "Qt, KDE;" followed by a line with "plasma" gives qt, kde and plasma.
    QSet<QString> existing;
    QString piece;
    const auto flush = [&] {
        // A piece of blanks only enters the set as an empty string, which cannot match, since a
        // blank term has already returned.
        if (!piece.isEmpty())
            existing.insert(piece.trimmed().toLower());
        piece.clear();
    };
    for (const QChar c : std::as_const(m_customVocabulary)) {
        if (isLineBreak(c) || c == QLatin1Char(',') || c == QLatin1Char(';'))
            flush();
        else
            piece.append(c);
    }
    // The last entry has no separator after it, so it is still waiting in the piece.
    flush();

    if (!existing.contains(lowered)) {
        // Adding KDE to "Qt" puts a break between them, while an empty vocabulary or one that
        // already ends in a break gets none. A trailing comma does not count as a break, so the
        // term still starts on its own line.
        const bool needsBreak = !m_customVocabulary.isEmpty() && !isLineBreak(m_customVocabulary.back());
        // The term keeps its own letter case; the lower-case form serves only for comparing.
        setCustomVocabulary(m_customVocabulary + (needsBreak ? QStringLiteral("\n") : QString()) + trimmed);
    }

    QList<VocabularySuggestion> remaining;
    for (const VocabularySuggestion& s : std::as_const(m_vocabularySuggestions))
        if (s.term.toLower() != lowered)
            remaining.append(s);
    // Assigned through the setter, which announces the shorter list and saves it.
    setVocabularySuggestions(remaining);
}

// Records the term as dismissed and takes it off the suggestions; the vocabulary itself is not
// changed.
void AppState::dismissVocabularySuggestion(const QString& term)
{
    const QString lowered = term.toLower();
    // Works on a copy, so the setter can announce the new set while the member still holds the old
    // one. Terms are kept in lower case, so dismissing "KDE" and then "kde" leaves a single entry.
    QSet<QString> dismissed = m_vocabularyDismissed;
    dismissed.insert(lowered);
    setVocabularyDismissed(dismissed);

    QList<VocabularySuggestion> remaining;
    // Drops each suggestion that equals the term apart from letter case, not just the first one
    // found.
    for (const VocabularySuggestion& s : std::as_const(m_vocabularySuggestions))
        if (s.term.toLower() != lowered)
            remaining.append(s);
    setVocabularySuggestions(remaining);
}

// Falls back to casual twice: for a surface with no stored entry, and for a stored text that names
// no known preset.
StylePreset AppState::stylePreset(DictationSurface surface) const
{
    const QString raw = m_stylePresetPerSurface.value(DictationSurfaces::rawValue(surface), QStringLiteral("casual"));
    return StylePresets::fromRawValue(raw).value_or(StylePreset::casual);
}

void AppState::setStylePreset(StylePreset preset, DictationSurface surface)
{
    // Copied and assigned whole, so the other surfaces keep their presets and the change is
    // signalled and stored by the map's setter.
    QMap<QString, QString> map = m_stylePresetPerSurface;
    map.insert(DictationSurfaces::rawValue(surface), StylePresets::rawValue(preset));
    setStylePresetPerSurface(map);
}

// Goes from the application to its surface, from there to the preset chosen for it, and on to that
// preset's prompt text. Nothing is kept between calls, so a changed preset takes effect at the
// next one.
QString AppState::stylePromptModifier(const std::optional<QString>& bundleID,
                                      const std::optional<QString>& appName) const
{
    return StylePresets::promptModifier(stylePreset(DictationSurfaces::detect(bundleID, appName)));
}
