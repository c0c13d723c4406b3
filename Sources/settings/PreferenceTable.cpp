/*
 * Describes persisted preferences as rows of one static table and reads the user-defaults ones by
 * what their row says. row() uses the enumerator's number as the list index, so the order of the
 * table and the order of the Preference enum are one contract. read() fetches the row first,
 * settles the case of a missing key, then picks the typed getter that fits the row's kind. Rows
 * kept in the settings file or the keychain are described here too, but read() is not meant for
 * them. The table is constant once built, so the functions share no changing state.
 */
#include "settings/PreferenceTable.h"

#include "platform/UserDefaults.h"

#include <QStringList>

namespace PreferenceTable {

namespace {
// Wraps a literal without copying it: the result keeps the pointer, so pass string literals or
// other text that lives as long as the table. A temporary buffer would leave a dangling key.
constexpr QLatin1String L(const char* s)
{
    return QLatin1String(s);
}
} // namespace

// A new preference needs an enumerator and a row at the same position in both lists. Inserting one
// in the middle of only one list shifts the lookups after it. The key strings name data already on
// users' machines, so changing one makes the value stored under the old key unreachable through
// this table.
const QList<Row>& rows()
{
    using P = Preference;
    using S = Store;
    using K = Kind;
    using A = Absent;
    // Built once, on the first call, and kept until the program ends, which lets row() hand out
    // references into it. The type of each default matters as well as its value: 1.0f is held as a
    // float and 0.0 as a double, matching Kind::Float and Kind::Double.
    static const QList<Row> table{
        {P::hasCompletedSetup, L("hasCompletedSetup"), L("hasCompletedSetup"), S::UserDefaults, K::Bool, false,
         A::TypedDefault},
        {P::apiKey, L("apiKey"), L("groq_api_key"), S::Keychain, K::String, QString(), A::TypedDefault},
        {P::apiBaseURL, L("apiBaseURL"), L("api_base_url"), S::SettingsFile, K::String,
         QStringLiteral("https://api.groq.com/openai/v1"), A::TypedDefault},
        {P::transcriptionAPIURL, L("transcriptionAPIURL"), L("transcription_api_url"), S::SettingsFile, K::String,
         QString(), A::TypedDefault},
        {P::transcriptionAPIKey, L("transcriptionAPIKey"), L("transcription_api_key"), S::Keychain, K::String,
         QString(), A::TypedDefault},
        {P::transcriptionModel, L("transcriptionModel"), L("transcription_model"), S::UserDefaults, K::String,
         QStringLiteral("whisper-large-v3"), A::TypedDefault},
        {P::postProcessingModel, L("postProcessingModel"), L("post_processing_model"), S::UserDefaults, K::String,
         QStringLiteral("openai/gpt-oss-120b"), A::TypedDefault},
        {P::postProcessingFallbackModel, L("postProcessingFallbackModel"), L("post_processing_fallback_model"),
         S::UserDefaults, K::String, QStringLiteral("meta-llama/llama-4-maverick-17b-128e-instruct"), A::TypedDefault},
        {P::contextModel, L("contextModel"), L("context_model"), S::UserDefaults, K::String,
         QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct"), A::TypedDefault},
        {P::transcriptionLanguage, L("transcriptionLanguage"), L("transcription_language"), S::UserDefaults, K::String,
         QString(), A::TypedDefault},
        {P::outputLanguage, L("outputLanguage"), L("output_language"), S::UserDefaults, K::String, QString(),
         A::TypedDefault},
        {P::customSystemPrompt, L("customSystemPrompt"), L("custom_system_prompt"), S::UserDefaults, K::String,
         QString(), A::TypedDefault},
        {P::customContextPrompt, L("customContextPrompt"), L("custom_context_prompt"), S::UserDefaults, K::String,
         QString(), A::TypedDefault},
        {P::customSystemPromptLastModified, L("customSystemPromptLastModified"),
         L("custom_system_prompt_last_modified"), S::UserDefaults, K::String, QString(), A::TypedDefault},
        {P::customContextPromptLastModified, L("customContextPromptLastModified"),
         L("custom_context_prompt_last_modified"), S::UserDefaults, K::String, QString(), A::TypedDefault},
        {P::contextScreenshotMaxDimension, L("contextScreenshotMaxDimension"), L("context_screenshot_max_dimension"),
         S::UserDefaults, K::Integer, 1024, A::DefaultIfAbsent},
        {P::isCommandModeEnabled, L("isCommandModeEnabled"), L("command_mode_enabled"), S::UserDefaults, K::Bool, false,
         A::TypedDefault},
        {P::commandModeStyle, L("commandModeStyle"), L("command_mode_style"), S::UserDefaults, K::String,
         QStringLiteral("automatic"), A::TypedDefault},
        {P::commandModeManualModifier, L("commandModeManualModifier"), L("command_mode_manual_modifier"),
         S::UserDefaults, K::String, QStringLiteral("option"), A::TypedDefault},
        {P::shortcutStartDelay, L("shortcutStartDelay"), L("shortcut_start_delay"), S::UserDefaults, K::Double, 0.0,
         A::TypedDefault},
        {P::preserveClipboard, L("preserveClipboard"), L("preserve_clipboard"), S::UserDefaults, K::Bool, true,
         A::DefaultIfAbsent},
        {P::isPressEnterVoiceCommandEnabled, L("isPressEnterVoiceCommandEnabled"),
         L("press_enter_voice_command_enabled"), S::UserDefaults, K::Bool, true, A::DefaultIfAbsent},
        {P::soundVolume, L("soundVolume"), L("sound_volume"), S::UserDefaults, K::Float, 1.0f, A::DefaultIfAbsent},
        // Absent: whether the loaded sound volume is above 0 (true on a fresh installation).
        {P::alertSoundsEnabled, L("alertSoundsEnabled"), L("alert_sounds_enabled"), S::UserDefaults, K::Bool, true,
         A::DefaultIfAbsent},
        {P::realtimeStreamingEnabled, L("realtimeStreamingEnabled"), L("realtime_streaming_enabled"), S::UserDefaults,
         K::Bool, false, A::TypedDefault},
        {P::realtimeStreamingModel, L("realtimeStreamingModel"), L("realtime_streaming_model"), S::UserDefaults,
         K::String, QString(), A::TypedDefault},
        {P::dictationAudioInterruptionEnabled, L("dictationAudioInterruptionEnabled"),
         L("dictation_audio_interruption_enabled"), S::UserDefaults, K::Bool, false, A::TypedDefault},
        {P::scratchpadText, L("scratchpadText"), L("scratchpad_text"), S::UserDefaults, K::String, QString(),
         A::TypedDefault},
        {P::styleLearningEnabled, L("styleLearningEnabled"), L("style_learning_enabled"), S::UserDefaults, K::Bool,
         false, A::TypedDefault},
        {P::customVocabulary, L("customVocabulary"), L("custom_vocabulary"), S::UserDefaults, K::String, QString(),
         A::TypedDefault},
        // JSON data; absent or undecodable: an empty list.
        {P::voiceMacros, L("voiceMacros"), L("voice_macros"), S::UserDefaults, K::Data, QVariant(), A::TypedDefault},
        {P::vocabularySuggestions, L("vocabularySuggestions"), L("vocab_suggestions_v1"), S::UserDefaults, K::Data,
         QVariant(), A::TypedDefault},
        {P::vocabularyDismissed, L("vocabularyDismissed"), L("vocab_suggestions_dismissed_v1"), S::UserDefaults,
         K::StringArray, QVariant(), A::TypedDefault},
        // JSON data merged over the default map of the style presets.
        {P::stylePresetPerSurface, L("stylePresetPerSurface"), L("style_preset_per_surface"), S::UserDefaults, K::Data,
         QVariant(), A::TypedDefault},
        {P::selectedMicrophoneID, L("selectedMicrophoneID"), L("selected_microphone_id"), S::UserDefaults, K::String,
         QStringLiteral("default"), A::TypedDefault},
    };
    return table;
}

// Constant-time lookup by position, not a search. For example, contextScreenshotMaxDimension is
// enumerator 15 and its row is the sixteenth in the table.
const Row& row(Preference preference)
{
    const Row& r = rows().at(static_cast<int>(preference));
    // Catches a table that has drifted from the enum order. The check exists only in builds with
    // assertions; elsewhere a misplaced row would quietly give another preference's key and
    // default.
    Q_ASSERT(r.preference == preference);
    return r;
}

// The result is the stored value as it stands, without range checks: a stored screenshot size of 0
// comes back as 0, and only a missing one becomes 1024. Callers bring it into range afterwards.
QVariant read(const UserDefaults& defaults, Preference preference)
{
    const Row& r = row(preference);
    // Keychain and settings-file rows must not come here. Without assertions, their key would
    // simply be looked up in the user defaults, which is not where the value lives.
    Q_ASSERT(r.store == Store::UserDefaults);
    const QString key = r.key;
    // Asks for presence before any typed getter runs, because false or 0 from a getter cannot be
    // told from a missing key. With preserveClipboard, no object gives true while a stored false
    // stays false. For Bool and number rows marked TypedDefault the row's default is not consulted
    // here, so changing it alone does not change what is read.
    if (r.absent == Absent::DefaultIfAbsent && !defaults.hasObject(key))
        return r.freshDefault;
    switch (r.kind) {
    case Kind::Bool:
        return defaults.boolValue(key);
    case Kind::Integer:
        // Stored integers come back as qint64, while the 1024 default from the table is an int.
        // Convert the result with toInt() or similar instead of comparing variant types.
        return QVariant::fromValue<qint64>(defaults.integer(key));
    case Kind::Float:
        return defaults.floatValue(key);
    case Kind::Double:
        return defaults.doubleValue(key);
    case Kind::String:
        // A String row falls back to its default under either absent rule, so selectedMicrophoneID
        // without a stored string reads as "default".
        return defaults.string(key).value_or(r.freshDefault.toString());
    case Kind::Data:
        if (const auto data = defaults.data(key))
            return *data;
        // An invalid variant tells the caller that no bytes could be had, and leaves decoding and
        // the choice of a fallback to it.
        return {};
    case Kind::StringArray:
        if (const auto list = defaults.stringArray(key))
            return *list;
        return {};
    }
    // Each enumerator returns inside the switch, so this is reached only by a kind outside the
    // enum.
    return {};
}

} // namespace PreferenceTable
