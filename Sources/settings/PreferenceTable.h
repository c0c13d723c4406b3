#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QVariant>

class UserDefaults;

// Every persisted preference of AppState in one place: its storage key, where it is
// stored, the kind of value, the value a fresh installation loads and how the stored
// value is read. The per-property normalisations (language codes, screenshot sizes,
// negative delays) are applied by AppState on top of the value read here.
namespace PreferenceTable {

enum class Store {
    UserDefaults,
    SettingsFile, // AppSettingsStorage, the private settings file
    Keychain,     // AppSettingsStorage, the secret store
};

enum class Kind { Bool, Integer, Float, Double, String, Data, StringArray };

// How a missing key is read.
enum class Absent {
    TypedDefault,   // the typed getter's answer for a missing key (false, 0, none)
    DefaultIfAbsent // the row's default when no object at all is stored under the key
};

enum class Preference {
    hasCompletedSetup,
    apiKey,
    apiBaseURL,
    transcriptionAPIURL,
    transcriptionAPIKey,
    transcriptionModel,
    postProcessingModel,
    postProcessingFallbackModel,
    contextModel,
    transcriptionLanguage,
    outputLanguage,
    customSystemPrompt,
    customContextPrompt,
    customSystemPromptLastModified,
    customContextPromptLastModified,
    contextScreenshotMaxDimension,
    isCommandModeEnabled,
    commandModeStyle,
    commandModeManualModifier,
    shortcutStartDelay,
    preserveClipboard,
    isPressEnterVoiceCommandEnabled,
    soundVolume,
    alertSoundsEnabled,
    realtimeStreamingEnabled,
    realtimeStreamingModel,
    dictationAudioInterruptionEnabled,
    scratchpadText,
    styleLearningEnabled,
    customVocabulary,
    voiceMacros,
    vocabularySuggestions,
    vocabularyDismissed,
    stylePresetPerSurface,
    selectedMicrophoneID,
};

struct Row {
    Preference preference;
    QLatin1String property; // the AppState property
    QLatin1String key;      // user-defaults key or settings account
    Store store;
    Kind kind;
    QVariant freshDefault; // what a fresh installation loads, in the property's stored form
    Absent absent;
};

const QList<Row>& rows();
const Row& row(Preference preference);
inline QString key(Preference preference)
{
    return row(preference).key;
}

// Reads a user-defaults row by its kind and absent rule: Bool, Integer, Float, Double and
// String give the typed value (a String row without a stored string gives its default);
// Data gives the bytes or an invalid QVariant; StringArray the list or an invalid QVariant.
QVariant read(const UserDefaults& defaults, Preference preference);

// Shortcut bindings, owned by the shortcut preferences; listed here so every key has
// one home.
inline constexpr QLatin1String holdShortcutKey{"hold_shortcut"};
inline constexpr QLatin1String toggleShortcutKey{"toggle_shortcut"};
inline constexpr QLatin1String savedHoldCustomShortcutKey{"saved_hold_custom_shortcut"};
inline constexpr QLatin1String savedToggleCustomShortcutKey{"saved_toggle_custom_shortcut"};
inline constexpr QLatin1String legacyHotkeyOptionKey{"hotkey_option"};
// Removed at every start; never read.
inline constexpr QLatin1String legacyForceHTTP2TranscriptionKey{"force_http2_transcription"};

} // namespace PreferenceTable
