/*
 * Checks AppState's preferences from the setter through the store to the next start, and what
 * hangs on them: the context service, vocabulary, style presets, voice macros and shortcut
 * monitoring. AppStateHarness holds the fake stores, seeds them from a map, and builds the state
 * with make or again with restart. Seeds and refusals that concern loading must therefore be in
 * place before make. The table-driven tests walk PreferenceTable::rows and reach properties by
 * name, while the others use the typed setters and then look at the stored values, the secret
 * items or the settings file.
 */
#include "app/AppState.h"
#include "context/ContextPreferences.h"
#include "platform/AppPaths.h"
#include "settings/PreferenceDefaults.h"
#include "settings/PreferenceTable.h"
#include "support/AppStateHarness.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The service under which AppState's keys are looked up in the fake secret store. It is taken from
// the application's own default, since the state under test is not given another one here.
const QString kService = KeychainStorage::defaultService();

// The property's value; the two edit-mode enumerations as their stored raw values, the
// form the preference table gives their defaults in.
QVariant propertyOf(const AppState& s, QLatin1String name)
{
    // The name is handed on as a C string, so a row's property name has to be null-terminated. A
    // name with no such property gives an invalid QVariant, which then fails the comparison.
    return s.property(name.data());
}
QVariant storedFormOf(const AppState& s, QLatin1String name)
{
    // The exact meta type decides: the two enumerations become their raw values, and everything
    // else passes through untouched. Comparing an enumeration directly with the table's raw
    // default would not match.
    const QVariant v = propertyOf(s, name);
    if (v.metaType() == QMetaType::fromType<CommandModeStyle>())
        return CommandModeStyles::rawValue(v.value<CommandModeStyle>());
    if (v.metaType() == QMetaType::fromType<CommandModeManualModifier>())
        return CommandModeManualModifiers::rawValue(v.value<CommandModeManualModifier>());
    return v;
}

// Writes through the meta property instead of setProperty, which would quietly create a dynamic
// property for a misspelt name. Here an unknown name returns false, and so does a value the
// property cannot take.
bool writeProperty(AppState& s, QLatin1String name, const QVariant& value)
{
    const QMetaObject* mo = s.metaObject();
    const int index = mo->indexOfProperty(name.data());
    if (index < 0)
        return false;
    return mo->property(index).write(&s, value);
}

// Reads the file anew at each call, so it shows what has reached the disk. A missing file gives an
// empty object, so an expectation that a key is absent also holds when no file was written.
QJsonObject settingsFile()
{
    QFile f(AppPaths::applicationSupportBase() + QStringLiteral("/ZerbKorvel/.settings"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The meta type a stored value must have for its kind. The types are strict: an integer is stored
// as 64 bits even where the property is an int, and float and double stay apart.
int metaTypeOfKind(PreferenceTable::Kind kind)
{
    using K = PreferenceTable::Kind;
    // Without a default label, compilers that check switches over enumerations can warn when a new
    // kind has no case. Such a kind would fall through to UnknownType and fail the type check.
    switch (kind) {
    case K::Bool:
        return QMetaType::Bool;
    case K::Integer:
        return QMetaType::LongLong;
    case K::Float:
        return QMetaType::Float;
    case K::Double:
        return QMetaType::Double;
    case K::String:
        return QMetaType::QString;
    case K::Data:
        return QMetaType::QByteArray;
    // A list of strings is stored as a QVariantList, not as a QStringList; the two are different
    // meta types and would not pass for each other in the check.
    case K::StringArray:
        return QMetaType::QVariantList;
    }
    return QMetaType::UnknownType;
}

// A value other than the fresh default for every preference, in its property's type,
// chosen so that it survives the load rules unchanged.
QVariant sampleFor(PreferenceTable::Preference p)
{
    using P = PreferenceTable::Preference;
    // Strings here have no surrounding spaces, because the provider values are trimmed when stored
    // and would then differ after a restart.
    switch (p) {
    case P::hasCompletedSetup:
        return true;
    case P::apiKey:
        return QStringLiteral("sk-live-123");
    case P::apiBaseURL:
        return QStringLiteral("https://proxy.example/openai/v1");
    case P::transcriptionAPIURL:
        return QStringLiteral("https://stt.example/v1");
    case P::transcriptionAPIKey:
        return QStringLiteral("sk-stt-456");
    case P::transcriptionModel:
        return QStringLiteral("whisper-large-v3-turbo");
    case P::postProcessingModel:
        return QStringLiteral("model-a");
    case P::postProcessingFallbackModel:
        return QStringLiteral("model-b");
    case P::contextModel:
        return QStringLiteral("model-c");
    case P::transcriptionLanguage:
        return QStringLiteral("pt");
    case P::outputLanguage:
        return QStringLiteral("Deutsch");
    case P::customSystemPrompt:
        return QStringLiteral("Clean it.\nKeep names.");
    case P::customContextPrompt:
        return QStringLiteral("Describe the window.");
    case P::customSystemPromptLastModified:
        return QStringLiteral("2026-01-02");
    case P::customContextPromptLastModified:
        return QStringLiteral("2026-03-04");
    // Must be one of the offered sizes: 700, for example, would be replaced by 1024 at assignment,
    // and the sample would not come back.
    case P::contextScreenshotMaxDimension:
        return 512;
    case P::isCommandModeEnabled:
        return true;
    case P::commandModeStyle:
        return QVariant::fromValue(CommandModeStyle::manual);
    case P::commandModeManualModifier:
        return QVariant::fromValue(CommandModeManualModifier::shift);
    // A negative delay would be raised to 0.0 at the next load, so the sample has to be positive
    // to return unchanged.
    case P::shortcutStartDelay:
        return 0.35;
    case P::preserveClipboard:
        return false;
    case P::isPressEnterVoiceCommandEnabled:
        return false;
    // The f suffix keeps the sample a float like the property, and 0.25 has an exact binary form,
    // so no rounding can disturb the comparison.
    case P::soundVolume:
        return 0.25f;
    case P::alertSoundsEnabled:
        return false;
    case P::realtimeStreamingEnabled:
        return true;
    case P::realtimeStreamingModel:
        return QStringLiteral("gpt-4o-transcribe");
    case P::dictationAudioInterruptionEnabled:
        return true;
    case P::scratchpadText:
        return QStringLiteral("draft «text»");
    case P::styleLearningEnabled:
        return true;
    case P::customVocabulary:
        return QStringLiteral("Zerb\nKorvel, Qt");
    // The id is random, so two calls give two different samples. The caller has to keep the first
    // one and compare with that.
    case P::voiceMacros:
        return QVariant::fromValue(
            QList<VoiceMacro>{VoiceMacro{QUuid::createUuid(), QStringLiteral("Sign off!"), QStringLiteral("Best,\n")}});
    // The time ends in 123 milliseconds, so a store format that kept whole seconds only would fail
    // the round trip.
    case P::vocabularySuggestions:
        return QVariant::fromValue(
            QList<VocabularySuggestion>{VocabularySuggestion{QStringLiteral("Korvel"), QStringLiteral("Slack"),
                                                             QDateTime::fromMSecsSinceEpoch(1734000000123, Qt::UTC)}});
    case P::vocabularyDismissed:
        return QVariant::fromValue(QSet<QString>{QStringLiteral("foo"), QStringLiteral("bar")});
    // All four built-in surfaces are given. A stored map is merged over the defaults at load, so a
    // surface left out here would come back with its default and the maps would differ.
    case P::stylePresetPerSurface:
        return QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("personal"), QStringLiteral("very_casual")},
                                                          {QStringLiteral("work"), QStringLiteral("casual")},
                                                          {QStringLiteral("email"), QStringLiteral("formal")},
                                                          {QStringLiteral("other"), QStringLiteral("formal")}});
    case P::selectedMicrophoneID:
        return QStringLiteral("alsa_input.usb-mic");
    // An invalid value means that there is no sample. The round-trip test turns it into a failure,
    // so a new preference cannot go untested unnoticed.
    default:
        return {};
    }
}

} // namespace

TEST(AppStatePreferences, EveryKeyRoundTripsThroughItsStore)
{
    AppStateHarness h;
    h.make();
    // The samples are made once and kept, because the macro's id is random and the same value is
    // needed again after the restart.
    QHash<int, QVariant> samples;
    for (const PreferenceTable::Row& row : PreferenceTable::rows())
        samples.insert(int(row.preference), sampleFor(row.preference));
    for (const PreferenceTable::Row& row : PreferenceTable::rows()) {
        const QVariant sample = samples.value(int(row.preference));
        // Reports the missing sample and goes on, so one run names every preference without a
        // sample. The second loop reaches those rows as well.
        if (!sample.isValid()) {
            ADD_FAILURE() << "no round-trip sample for " << row.property.data();
            continue;
        }
        ASSERT_TRUE(writeProperty(*h.state, row.property, sample)) << row.property.data();
        const QString key = row.key;
        // Each row is checked where its store says it belongs, directly after the write, so a
        // fault in saving can be told from one in loading.
        switch (row.store) {
        case PreferenceTable::Store::UserDefaults:
            ASSERT_TRUE(h.stored().contains(key)) << key.toStdString();
            // Checks the stored type as well as the presence, since QVariant converts between
            // numbers and would hide an int stored where a 64-bit integer is expected.
            EXPECT_EQ(h.stored().value(key).metaType().id(), metaTypeOfKind(row.kind)) << key.toStdString();
            break;
        case PreferenceTable::Store::Keychain:
            EXPECT_EQ(h.secrets.items.value({kService, key}), sample.toString().toUtf8()) << key.toStdString();
            EXPECT_FALSE(settingsFile().contains(key)) << "a key must never reach the file: " << key.toStdString();
            break;
        case PreferenceTable::Store::SettingsFile:
            EXPECT_EQ(settingsFile().value(key).toString(), sample.toString()) << key.toStdString();
            break;
        }
    }

    // The restart comes after all writes, so the second loop also catches one preference
    // overwriting the key of another.
    AppState& next = h.restart();
    for (const PreferenceTable::Row& row : PreferenceTable::rows()) {
        const QVariant sample = samples.value(int(row.preference));
        EXPECT_EQ(propertyOf(next, row.property), sample) << row.property.data();
        // Guards the test itself: if a sample equalled the default, a value that was lost would
        // still look as if it had been loaded. The stored form is needed because the table keeps
        // its enumeration defaults as raw values.
        EXPECT_NE(storedFormOf(next, row.property), row.freshDefault)
            << "sample equals the default: " << row.property.data();
    }
}

TEST(AppStatePreferences, FreshInstallationLoadsEveryDefault)
{
    AppStateHarness h;
    AppState& s = h.make();
    for (const PreferenceTable::Row& row : PreferenceTable::rows()) {
        // Rows without a valid default in the table are skipped here; several of the literal
        // checks below cover values the loop may leave out.
        if (row.freshDefault.isValid()) {
            EXPECT_EQ(storedFormOf(s, row.property), row.freshDefault) << row.property.data();
        }
    }
    // These literals pin the defaults themselves. The loop above compares the state with the
    // table, so a default changed in the table would still satisfy it.
    EXPECT_EQ(s.transcriptionLanguage(), "");
    EXPECT_EQ(s.contextScreenshotMaxDimension(), 1024);
    EXPECT_EQ(s.soundVolume(), 1.0f);
    EXPECT_TRUE(s.alertSoundsEnabled());
    EXPECT_TRUE(s.preserveClipboard());
    EXPECT_TRUE(s.isPressEnterVoiceCommandEnabled());
    EXPECT_EQ(s.selectedMicrophoneID(), "default");
    EXPECT_EQ(s.apiBaseURL(), PreferenceDefaults::defaultAPIBaseURL());
    EXPECT_TRUE(s.apiBaseURL().startsWith("https://"));
    EXPECT_TRUE(s.apiBaseURL().endsWith("/openai/v1"));
    EXPECT_EQ(s.transcriptionModel(), "whisper-large-v3");
    EXPECT_EQ(s.postProcessingModel(), "openai/gpt-oss-120b");
    EXPECT_EQ(s.postProcessingFallbackModel(), "meta-llama/llama-4-maverick-17b-128e-instruct");
    EXPECT_EQ(s.contextModel(), "meta-llama/llama-4-scout-17b-16e-instruct");
    EXPECT_EQ(s.shortcutStartDelay(), 0.0);
    EXPECT_FALSE(s.realtimeStreamingEnabled());
    EXPECT_EQ(s.realtimeStreamingModel(), "");
    EXPECT_FALSE(s.dictationAudioInterruptionEnabled());
    EXPECT_FALSE(s.styleLearningEnabled());
    EXPECT_EQ(s.scratchpadText(), "");
    EXPECT_TRUE(s.voiceMacros().isEmpty());
    EXPECT_TRUE(s.vocabularySuggestions().isEmpty());
    EXPECT_TRUE(s.vocabularyDismissed().isEmpty());
    EXPECT_EQ(s.stylePresetPerSurface(), PreferenceDefaults::defaultStylePresetPerSurface());
}

TEST(AppStatePreferences, StoredValuesLoadByTheirRules)
{
    // One case seeds the store with some keys, builds a state and reads one property by name. The
    // expected value is given in the form the property returns, not in the stored one.
    struct Case {
        const char* name;
        QVariantMap stored;
        const char* property;
        QVariant expected;
    };
    const auto f = [](float v) { return QVariant::fromValue(v); };
    // The wrap case uses 4294967936, which is 2^32 + 640. Narrowed to 32 bits before the check it
    // would become 640, an accepted size, so the check has to see the full 64-bit value and give
    // 1024. The volume cases show a dependency between two keys: with no alert flag stored, alerts
    // follow whether the volume is above 0, while a stored flag wins even at volume 0.
    const Case cases[] = {
        {"volume 0 without alert flag: alerts off", {{"sound_volume", 0.0f}}, "alertSoundsEnabled", false},
        {"volume 0.5 without alert flag: alerts on", {{"sound_volume", 0.5f}}, "alertSoundsEnabled", true},
        {"volume 0 with alerts stored on",
         {{"sound_volume", 0.0f}, {"alert_sounds_enabled", true}},
         "alertSoundsEnabled",
         true},
        {"volume 0 is kept", {{"sound_volume", 0.0f}}, "soundVolume", f(0.0f)},
        {"volume out of range is not clamped", {{"sound_volume", 3.5f}}, "soundVolume", f(3.5f)},
        {"screenshot 800: default",
         {{"context_screenshot_max_dimension", qlonglong(800)}},
         "contextScreenshotMaxDimension",
         1024},
        {"screenshot 0: default",
         {{"context_screenshot_max_dimension", qlonglong(0)}},
         "contextScreenshotMaxDimension",
         1024},
        {"screenshot not a number: default",
         {{"context_screenshot_max_dimension", QStringLiteral("big")}},
         "contextScreenshotMaxDimension",
         1024},
        {"screenshot 640 kept",
         {{"context_screenshot_max_dimension", qlonglong(640)}},
         "contextScreenshotMaxDimension",
         640},
        {"screenshot that would wrap onto 640",
         {{"context_screenshot_max_dimension", qlonglong(4294967936LL)}},
         "contextScreenshotMaxDimension",
         1024},
        {"language with spaces and capitals",
         {{"transcription_language", QStringLiteral(" PT ")}},
         "transcriptionLanguage",
         QStringLiteral("pt")},
        {"language with region",
         {{"transcription_language", QStringLiteral("pt-BR")}},
         "transcriptionLanguage",
         QString()},
        {"language by name",
         {{"transcription_language", QStringLiteral("english")}},
         "transcriptionLanguage",
         QString()},
        {"negative start delay", {{"shortcut_start_delay", -1.5}}, "shortcutStartDelay", 0.0},
        {"empty transcription model stays empty",
         {{"transcription_model", QString()}},
         "transcriptionModel",
         QString()},
        {"edit-mode style matches raw values exactly",
         {{"command_mode_style", QStringLiteral("Manual")}},
         "commandModeStyle",
         QVariant::fromValue(CommandModeStyle::automatic)},
        {"edit-mode style manual",
         {{"command_mode_style", QStringLiteral("manual")}},
         "commandModeStyle",
         QVariant::fromValue(CommandModeStyle::manual)},
        {"unknown edit modifier",
         {{"command_mode_manual_modifier", QStringLiteral("hyper")}},
         "commandModeManualModifier",
         QVariant::fromValue(CommandModeManualModifier::option)},
        {"preserve clipboard stored false", {{"preserve_clipboard", false}}, "preserveClipboard", false},
        {"press enter stored false",
         {{"press_enter_voice_command_enabled", false}},
         "isPressEnterVoiceCommandEnabled",
         false},
        {"style learning stored on", {{"style_learning_enabled", true}}, "styleLearningEnabled", true},
        {"microphone of another kind reads as default",
         {{"selected_microphone_id", QVariantList{}}},
         "selectedMicrophoneID",
         QStringLiteral("default")},
        {"undecodable macros",
         {{"voice_macros", QByteArray("[{\"id\":\"x\"}]")}},
         "voiceMacros",
         QVariant::fromValue(QList<VoiceMacro>())},
        {"undecodable suggestions",
         {{"vocab_suggestions_v1", QByteArray("{}")}},
         "vocabularySuggestions",
         QVariant::fromValue(QList<VocabularySuggestion>())},
        {"dismissed terms",
         {{"vocab_suggestions_dismissed_v1", QVariantList{QStringLiteral("a"), QStringLiteral("b")}}},
         "vocabularyDismissed",
         QVariant::fromValue(QSet<QString>{QStringLiteral("a"), QStringLiteral("b")})},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so no value seeded by an earlier case can influence the
        // next one.
        AppStateHarness h(c.stored);
        AppState& s = h.make();
        EXPECT_EQ(s.property(c.property), c.expected) << c.name;
        // Loading never writes back: what was stored stays as it was.
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            EXPECT_EQ(h.stored().value(it.key()), it.value()) << c.name;
    }
}

TEST(AppStatePreferences, StartDelayIsStoredAsAssignedAndClampedOnlyWhenLoaded)
{
    AppStateHarness h;
    // The setter neither clamps in memory nor in the store, so -1.0 can be read back from both.
    // The lower bound of 0.0 applies when a state loads the value, which is why it shows after the
    // restart.
    h.make().setShortcutStartDelay(-1.0);
    EXPECT_EQ(h.state->shortcutStartDelay(), -1.0);
    EXPECT_EQ(h.stored().value("shortcut_start_delay"), QVariant(-1.0));
    EXPECT_EQ(h.restart().shortcutStartDelay(), 0.0);
}

// ----- Provider values

TEST(AppStatePreferences, ProviderKeyIsStoredTrimmedWhileThePropertyKeepsItsSpaces)
{
    AppStateHarness h;
    AppState& s = h.make();
    s.setApiKey(QStringLiteral("  sk-abc \n"));
    EXPECT_EQ(s.apiKey(), "  sk-abc \n");
    // Trimming happens on the way to the store: the item is sk-abc while the property still has
    // its spaces and line break. After a restart the property comes from the store and is trimmed
    // too.
    EXPECT_EQ(h.secrets.items.value({kService, "groq_api_key"}), "sk-abc");
    EXPECT_EQ(h.restart().apiKey(), "sk-abc");

    // Goes through h.state because s refers to the state from before the restart. A key of spaces
    // alone trims to nothing, which removes the stored item instead of saving an empty one.
    h.state->setApiKey(QStringLiteral("   "));
    EXPECT_FALSE(h.secrets.items.contains({kService, "groq_api_key"}));
    EXPECT_EQ(h.restart().apiKey(), "");
}

TEST(AppStatePreferences, BaseAddressEqualToTheDefaultOrBlankIsNotStored)
{
    // The third value is the default with a space in front, so the comparison with the default has
    // to be made on the trimmed text.
    for (const QString& value : {PreferenceDefaults::defaultAPIBaseURL(), QStringLiteral("  "),
                                 QStringLiteral(" ") + PreferenceDefaults::defaultAPIBaseURL()}) {
        AppStateHarness h;
        AppState& s = h.make();
        // A different address is stored first, so that the expectation below shows a removal and
        // not merely that nothing was ever written.
        s.setApiBaseURL(QStringLiteral("https://proxy.example/v1"));
        ASSERT_TRUE(settingsFile().contains("api_base_url"));
        s.setApiBaseURL(value);
        EXPECT_EQ(s.apiBaseURL(), value); // kept in memory until the next start
        EXPECT_FALSE(settingsFile().contains("api_base_url")) << value.toStdString();
        EXPECT_EQ(h.restart().apiBaseURL(), PreferenceDefaults::defaultAPIBaseURL());
    }
}

TEST(AppStatePreferences, OptionalProviderValuesAreTrimmedAndBlankRemovesThem)
{
    AppStateHarness h;
    AppState& s = h.make();
    s.setTranscriptionAPIURL(QStringLiteral(" https://stt.example/v1 "));
    s.setTranscriptionAPIKey(QStringLiteral(" sk-stt "));
    EXPECT_EQ(settingsFile().value("transcription_api_url").toString(), "https://stt.example/v1");
    EXPECT_EQ(h.secrets.items.value({kService, "transcription_api_key"}), "sk-stt");
    AppState& next = h.restart();
    EXPECT_EQ(next.transcriptionAPIURL(), "https://stt.example/v1");
    EXPECT_EQ(next.transcriptionAPIKey(), "sk-stt");

    // A null string and a lone tab both count as blank. The calls go to the restarted state, which
    // had loaded the stored values.
    next.setTranscriptionAPIURL(QString());
    next.setTranscriptionAPIKey(QStringLiteral("\t"));
    EXPECT_FALSE(settingsFile().contains("transcription_api_url"));
    EXPECT_FALSE(h.secrets.items.contains({kService, "transcription_api_key"}));
}

TEST(AppStatePreferences, ALockedKeyringLosesNoKeyToTheFile)
{
    AppStateHarness h;
    AppState& s = h.make();
    // Set after make, so the start itself runs with a store that answers and just the assignment
    // meets the refusal.
    h.secrets.refuse = true;
    s.setApiKey(QStringLiteral("sk-secret"));
    EXPECT_EQ(s.apiKey(), "sk-secret"); // kept in memory
    EXPECT_FALSE(settingsFile().contains("groq_api_key"));
    // The refused key lived in memory alone, so the next start finds none.
    EXPECT_EQ(h.restart().apiKey(), "");
}

TEST(AppStatePreferences, KeysThatCouldNotBeReadAtStartSurviveTheirEmptyFields)
{
    AppStateHarness h;
    h.secrets.items.insert({kService, "groq_api_key"}, "sk-provider");
    h.secrets.items.insert({kService, "transcription_api_key"}, "sk-stt");
    // Has to come before make, because the state reads its keys while it is being constructed.
    h.secrets.refuseReads = true; // a keyring that did not answer in time
    AppState& s = h.make();
    EXPECT_EQ(s.apiKey(), "");
    EXPECT_EQ(s.transcriptionAPIKey(), "");
    // The settings view commits its fields as they stand.
    s.setApiKey(QString());
    // A single space is trimmed to nothing and is therefore a request to remove, like the null
    // string above. Neither may delete a key whose read failed.
    s.setTranscriptionAPIKey(QStringLiteral(" "));
    EXPECT_EQ(h.secrets.items.value({kService, "groq_api_key"}), QByteArray("sk-provider"));
    EXPECT_EQ(h.secrets.items.value({kService, "transcription_api_key"}), QByteArray("sk-stt"));
    h.secrets.refuseReads = false;
    // Once reads work again the key appears, which shows that the earlier empty value meant
    // unknown and not deleted.
    EXPECT_EQ(h.restart().apiKey(), "sk-provider");
}

TEST(AppStatePreferences, LanguageAssignmentsKeepOnlyOfferedCodes)
{
    struct Case {
        const char* assigned;
        const char* expected;
    };
    // EN is lower-cased and the spaces around ru are dropped before the code is looked up. The
    // unknown klingon becomes the empty string, and so does an empty assignment.
    for (const Case& c : {Case{"EN", "en"}, Case{" ru ", "ru"}, Case{"klingon", ""}, Case{"", ""}}) {
        AppStateHarness h;
        AppState& s = h.make();
        // Collects each announced value. The test looks at the last one, so an intermediate signal
        // with the raw text would be allowed as long as the corrected code follows it.
        QStringList announced;
        QObject::connect(&s, &AppState::transcriptionLanguageChanged, [&](const QString& v) { announced << v; });
        s.setTranscriptionLanguage(QString::fromLatin1(c.assigned));
        EXPECT_EQ(s.transcriptionLanguage(), c.expected) << c.assigned;
        EXPECT_EQ(h.stored().value("transcription_language").toString(), c.expected) << c.assigned;
        // last() needs at least one entry, so the setter has to announce even when an empty code
        // is assigned over an empty one, as in the fourth case.
        EXPECT_EQ(announced.last(), c.expected) << c.assigned;
    }
}

TEST(AppStatePreferences, ScreenshotSizeOutsideTheOptionsIsStoredAndUsedAsTheDefault)
{
    AppStateHarness h;
    AppState& s = h.make();
    // Unlike the start delay, a size is corrected at assignment: 700 is not among the options, so
    // memory, store and context service all get 1024.
    s.setContextScreenshotMaxDimension(700);
    EXPECT_EQ(s.contextScreenshotMaxDimension(), 1024);
    EXPECT_EQ(h.stored().value("context_screenshot_max_dimension"), QVariant::fromValue<qlonglong>(1024));
    EXPECT_EQ(s.contextService()->screenshotMaxDimension(), 1024.0);

    s.setContextScreenshotMaxDimension(512);
    EXPECT_EQ(s.contextScreenshotMaxDimension(), 512);
    EXPECT_EQ(s.contextService()->screenshotMaxDimension(), 512.0);
}

TEST(AppStatePreferences, ExactlyFivePreferencesReplaceTheContextService)
{
    AppStateHarness h;
    AppState& s = h.make();
    // The assignments run in order on one state and their values add up, which the checks after
    // the loop rely on.
    struct Case {
        const char* name;
        std::function<void()> assign;
        bool replaces;
    };
    const Case cases[] = {
        {"apiKey", [&] { s.setApiKey("sk-1"); }, true},
        {"apiBaseURL", [&] { s.setApiBaseURL("https://p.example/v1"); }, true},
        {"contextModel", [&] { s.setContextModel(" my-model "); }, true},
        {"customContextPrompt", [&] { s.setCustomContextPrompt("Describe."); }, true},
        {"contextScreenshotMaxDimension", [&] { s.setContextScreenshotMaxDimension(768); }, true},
        {"customSystemPrompt", [&] { s.setCustomSystemPrompt("Clean."); }, false},
        {"postProcessingModel", [&] { s.setPostProcessingModel("m"); }, false},
        {"transcriptionAPIKey", [&] { s.setTranscriptionAPIKey("k"); }, false},
        {"transcriptionLanguage", [&] { s.setTranscriptionLanguage("de"); }, false},
        {"outputLanguage", [&] { s.setOutputLanguage("de"); }, false},
    };
    for (const Case& c : cases) {
        const auto before = s.contextService();
        c.assign();
        // Compares which service is in force, not its contents. The assignments marked false must
        // leave the very same service in place.
        EXPECT_EQ(s.contextService() != before, c.replaces) << c.name;
    }
    // The service in force is made from the current values.
    const auto service = s.contextService();
    // Every replacing assignment has been made by now, so one service carries all five values. The
    // model was assigned as \" my-model \" and reaches the service trimmed.
    EXPECT_EQ(service->apiKey(), "sk-1");
    EXPECT_EQ(service->baseURL(), "https://p.example/v1");
    EXPECT_EQ(service->contextModel(), "my-model");
    EXPECT_EQ(service->resolveContextPrompt(), "Describe.");
    EXPECT_EQ(service->screenshotMaxDimension(), 768.0);
}

TEST(AppStatePreferences, ConstructionBuildsTheContextServiceFromTheLoadedValues)
{
    // A model of spaces alone gives way to the default model, the prompt loses its outer spaces
    // and line breaks, and 640 is kept because it is one of the options.
    AppStateHarness h({{"context_model", QStringLiteral("   ")},
                       {"custom_context_prompt", QStringLiteral("\n  Watch the editor.  \n")},
                       {"context_screenshot_max_dimension", qlonglong(640)}});
    // Placed in the store with its spaces, past the setter that would trim them. The service
    // receives it unchanged, so loading does not trim a key.
    h.secrets.items.insert({kService, "groq_api_key"}, " sk-x ");
    const auto service = h.make().contextService();
    EXPECT_EQ(service->apiKey(), " sk-x ");
    EXPECT_EQ(service->contextModel(), AppContextService::defaultContextModel());
    EXPECT_EQ(service->resolveContextPrompt(), "Watch the editor.");
    EXPECT_EQ(service->screenshotMaxDimension(), 640.0);
    // The factory applies the size rule itself: called directly with 999, which is not an option,
    // it still falls back to 1024.
    EXPECT_EQ(makeAppContextService("", "", "", "", 999)->screenshotMaxDimension(), 1024.0);
}

// ----- Vocabulary

namespace {
// Application and time are fixed, so suggestions made here differ by their term alone.
VocabularySuggestion suggestion(const char* term)
{
    return {QString::fromUtf8(term), QStringLiteral("Slack"), QDateTime::fromSecsSinceEpoch(1734000000, Qt::UTC)};
}
// Keeps the order of the list, so a comparison also notices suggestions that changed places.
QStringList termsOf(const QList<VocabularySuggestion>& list)
{
    QStringList out;
    for (const auto& s : list)
        out << s.term;
    return out;
}
} // namespace

TEST(AppStateVocabulary, AcceptingATermAppendsItOnceAndDropsItsSuggestions)
{
    struct Case {
        const char* name;
        const char* vocabulary;
        const char* term;
        const char* expected;
    };
    // An existing vocabulary is searched entry by entry across commas, semicolons and line breaks,
    // ignoring case, so KORVEL already covers korvel and the text stays as typed. A new term goes
    // on a line of its own: alpha gets a line break first, while \"alpha\\n\" must not get a
    // second one.
    const Case cases[] = {
        {"empty vocabulary, spaces around the term", "", "  Korvel  ", "Korvel"},
        {"already there in another case among commas", "alpha, KORVEL; beta", "korvel", "alpha, KORVEL; beta"},
        {"one word without a final line break", "alpha", "Korvel", "alpha\nKorvel"},
        {"final line break already there", "alpha\n", "Korvel", "alpha\nKorvel"},
    };
    for (const Case& c : cases) {
        AppStateHarness h({{"custom_vocabulary", QString::fromUtf8(c.vocabulary)}});
        AppState& s = h.make();
        // Two spellings of the term and one unrelated suggestion: accepting has to drop both
        // spellings, even in the case where the vocabulary itself does not change.
        s.setVocabularySuggestions({suggestion("Korvel"), suggestion("other"), suggestion("KORVEL")});
        s.acceptVocabularySuggestion(QString::fromUtf8(c.term));
        EXPECT_EQ(s.customVocabulary(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(termsOf(s.vocabularySuggestions()), QStringList{"other"}) << c.name;
        EXPECT_EQ(h.stored().value("custom_vocabulary").toString(), QString::fromUtf8(c.expected)) << c.name;
        // Decodes the stored bytes to show that the shorter list was also saved. Data that cannot
        // be decoded counts as an empty list here and fails the comparison.
        EXPECT_EQ(termsOf(VocabularySuggestion::decodeList(h.stored().value("vocab_suggestions_v1").toByteArray())
                              .value_or(QList<VocabularySuggestion>())),
                  QStringList{"other"})
            << c.name;
    }
}

TEST(AppStateVocabulary, AcceptingABlankTermChangesAndWritesNothing)
{
    AppStateHarness h;
    AppState& s = h.make();
    s.setVocabularySuggestions({suggestion("Korvel")});
    // Created after the list is set, so its count starts at 0 and covers the blank acceptance
    // alone. The save count below serves as the same kind of baseline.
    QSignalSpy suggestionsChanged(&s, &AppState::vocabularySuggestionsChanged);
    const int saves = h.defaults.storage->saveCount;
    s.acceptVocabularySuggestion(QStringLiteral("   "));
    EXPECT_EQ(h.defaults.storage->saveCount, saves);
    EXPECT_EQ(suggestionsChanged.count(), 0);
    EXPECT_EQ(s.customVocabulary(), "");
}

TEST(AppStateVocabulary, DismissingRemembersTheLowerCasedTermAndWritesEveryTime)
{
    AppStateHarness h;
    AppState& s = h.make();
    s.setVocabularySuggestions({suggestion("KorVel"), suggestion("korvel"), suggestion("other")});
    // The spelling matches neither suggestion exactly, so both can go only if case is ignored. The
    // remembered form is lower-cased, so later spellings meet the same entry.
    s.dismissVocabularySuggestion(QStringLiteral("KORvel"));
    EXPECT_EQ(s.vocabularyDismissed(), QSet<QString>{"korvel"});
    EXPECT_EQ(termsOf(s.vocabularySuggestions()), QStringList{"other"});
    EXPECT_EQ(h.stored().value("vocab_suggestions_dismissed_v1"), QVariantList{QStringLiteral("korvel")});

    // A repeated dismissal leaves both values as they are and still saves twice, so writes are not
    // skipped for unchanged values.
    const int saves = h.defaults.storage->saveCount;
    s.dismissVocabularySuggestion(QStringLiteral("korvel"));
    EXPECT_EQ(h.defaults.storage->saveCount, saves + 2); // the set, then the suggestions
    EXPECT_EQ(s.vocabularyDismissed(), QSet<QString>{"korvel"});
}

// ----- Style presets

TEST(AppStateStylePresets, AStoredMapIsMergedOverTheDefaults)
{
    // The stored map replaces work and email, adds telegram-beta, and says nothing of personal and
    // other, which keep their default of casual. The unknown preset fancy stays in the map as
    // text; it is resolved to casual when a surface's preset is asked for.
    AppStateHarness h({{"style_preset_per_surface",
                        QByteArray(R"({"work":"very_casual","telegram-beta":"formal","email":"fancy"})")}});
    AppState& s = h.make();
    const QMap<QString, QString> expected{{"personal", "casual"},
                                          {"work", "very_casual"},
                                          {"email", "fancy"},
                                          {"other", "casual"},
                                          {"telegram-beta", "formal"}};
    EXPECT_EQ(s.stylePresetPerSurface(), expected);
    EXPECT_EQ(s.stylePreset(DictationSurface::work), StylePreset::veryCasual);
    // A string that is no preset gives casual.
    EXPECT_EQ(s.stylePreset(DictationSurface::email), StylePreset::casual);
}

TEST(AppStateStylePresets, UnreadableDataGivesTheDefaultsAndIsNotRewritten)
{
    // Text that is no JSON, an object with a number as value, and an array. In the second case one
    // value of the wrong type makes the whole map unreadable, not just its own entry.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray(R"({"work":3})"), QByteArray("[]")}) {
        AppStateHarness h({{"style_preset_per_surface", bad}});
        AppState& s = h.make();
        EXPECT_EQ(s.stylePresetPerSurface(), PreferenceDefaults::defaultStylePresetPerSurface()) << bad.constData();
        // The unreadable bytes stay in the store as they were, because falling back to the
        // defaults at load does not write.
        EXPECT_EQ(h.stored().value("style_preset_per_surface").toByteArray(), bad);
    }
}

TEST(AppStateStylePresets, SettingAPresetStoresTheMapAndSteersTheModifier)
{
    AppStateHarness h;
    AppState& s = h.make();
    // Found by the application's identifier alone, with no name given. It belongs to the work
    // surface, whose fresh preset is formal.
    EXPECT_EQ(s.stylePromptModifier(QStringLiteral("com.tinyspeck.slackmacgap"), std::nullopt),
              StylePresets::promptModifier(StylePreset::formal));
    s.setStylePreset(StylePreset::veryCasual, DictationSurface::work);
    // Now found by name, without an identifier. Both ways lead to the same surface, so the changed
    // preset has to show here.
    EXPECT_EQ(s.stylePromptModifier(std::nullopt, QStringLiteral("Slack")),
              StylePresets::promptModifier(StylePreset::veryCasual));
    const QJsonObject stored =
        QJsonDocument::fromJson(h.stored().value("style_preset_per_surface").toByteArray()).object();
    // The whole map is stored, not just the surface that was set: personal is there with its
    // default casual.
    EXPECT_EQ(stored.value("work").toString(), "very_casual");
    EXPECT_EQ(stored.value("personal").toString(), "casual");
    EXPECT_EQ(h.restart().stylePreset(DictationSurface::work), StylePreset::veryCasual);
}

// ----- Voice macros

TEST(AppStateVoiceMacros, PreparedListFollowsTheStoredList)
{
    // The first command has capitals and a final exclamation mark, so matching has to work on a
    // normalized form and not on the stored text.
    const QList<VoiceMacro> stored{
        {QUuid::createUuid(), QStringLiteral("Send My Address!"), QStringLiteral("Street 1")},
        {QUuid::createUuid(), QStringLiteral("thanks"), QStringLiteral("Thank you!")}};
    AppStateHarness h({{"voice_macros", VoiceMacro::encodeList(stored)}});
    AppState& s = h.make();
    // Construction runs no change handler, yet the prepared list matches at once.
    ASSERT_EQ(s.precomputedMacros().size(), 2);
    // Normalizing lower-cases the command and drops its final punctuation. The spoken text gets
    // the same treatment, so \"send my address.\" finds the macro, which is returned in its stored
    // form.
    EXPECT_EQ(s.precomputedMacros().at(0).normalizedCommand, "send my address");
    EXPECT_EQ(s.findMatchingMacro(QStringLiteral("send my address.")), stored.at(0));

    // The setter must rebuild the prepared list along with the stored one, or a removed macro
    // would go on matching.
    s.setVoiceMacros({});
    EXPECT_TRUE(s.precomputedMacros().isEmpty());
    // An empty list is stored as an empty JSON array; the key is not removed.
    EXPECT_EQ(h.stored().value("voice_macros").toByteArray(), "[]");
    EXPECT_FALSE(s.findMatchingMacro(QStringLiteral("thanks")).has_value());
}

// ----- "press enter"

TEST(AppStatePreferences, TrailingPressEnterPatternMatchesOnlyAtTheEnd)
{
    const QRegularExpression& re = AppStateTestAccess::trailingPressEnterCommandPattern();
    // An invalid QRegularExpression matches nothing, so the negative cases below would pass with
    // it. This check stops the test first.
    ASSERT_TRUE(re.isValid());
    // Pins the length of the pattern, so a change to the expression that alters its length has to
    // be made here as well.
    EXPECT_EQ(re.pattern().size(), 56);
    struct Case {
        const char* text;
        bool matches;
    };
    for (const Case& c :
         {Case{"press enter", true}, Case{"Send it, press enter.", true}, Case{"ok -PRESS\tEnter!!", true},
          Case{"done\npress enter \u3002", true}, Case{"press enter now", false}, Case{"xpress enter", false},
          Case{"pressenter", false}, Case{"press  enter?!  ", true}}) {
        EXPECT_EQ(re.match(QString::fromUtf8(c.text)).hasMatch(), c.matches) << c.text;
    }
}

TEST(AppStatePreferences, EditModeSettingsRestartMonitoringEvenWhenUnchanged)
{
    AppStateHarness h;
    AppState& s = h.make();
    // Monitoring not wanted: assignments store but start nothing.
    s.setCommandModeManualModifier(CommandModeManualModifier::shift);
    // Monitoring has not been started, so the assignment may store its value but must not
    // subscribe to key events.
    EXPECT_EQ(h.keyEvents.subscribeCalls, 0);
    EXPECT_EQ(h.stored().value("command_mode_manual_modifier").toString(), "shift");

    s.shortcutMonitoring().startHotkeyMonitoring();
    // The baseline is read after the start, because the number of subscriptions a start makes is
    // left open here; it just has to be at least one.
    const int started = h.keyEvents.subscribeCalls;
    ASSERT_GE(started, 1);
    s.setCommandModeManualModifier(CommandModeManualModifier::shift); // edit mode is off
    s.setIsCommandModeEnabled(false);
    s.setCommandModeStyle(CommandModeStyle::automatic);
    // Each of the three assignments repeats the value already in force and still restarts
    // monitoring with one new subscription. A baseline of 1 would thus end at 4.
    EXPECT_EQ(h.keyEvents.subscribeCalls, started + 3);
    EXPECT_EQ(h.stored().value("command_mode_enabled"), QVariant(false));
    EXPECT_EQ(h.stored().value("command_mode_style").toString(), "automatic");
    // Ends the monitoring started above while the state and the fake key event source both still
    // exist.
    s.shortcutMonitoring().stopHotkeyMonitoring();
}
