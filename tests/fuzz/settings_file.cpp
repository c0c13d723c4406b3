// The private settings file ".settings": its contents as the storage decodes them, and
// as it writes them back after a change.
#include "FuzzSupport.h"

#include "settings/AppSettingsStorage.h"

namespace {

const QString keyAccount = QStringLiteral("groq_api_key");
const QString addressAccount = QStringLiteral("transcription_api_url");

// What is written reads back as it was, and the members of other kinds are kept (their
// values may not survive exactly: JSON has no infinite numbers).
void checkWrittenBack(const QMap<QString, QString>& settings, const QJsonObject& others)
{
    const AppSettingsStorage::FileContent again =
        AppSettingsStorage::decodeSettings(AppSettingsStorage::encodeSettings(settings, others));
    // A string saved under the name of a member of another kind takes its place.
    QStringList kept = others.keys();
    kept.removeIf([&](const QString& key) { return settings.contains(key); });
    FUZZ_CHECK(!again.undecodable && again.values == settings && again.others.keys() == kept);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const AppSettingsStorage::FileContent settings = AppSettingsStorage::decodeSettings(fuzz::bytes(data, size));
    if (settings.undecodable)
        return 0;
    checkWrittenBack(settings.values, settings.others);

    // A saved address keeps the other values; so does a key moved out to the secret store.
    QMap<QString, QString> changed = settings.values;
    changed.insert(addressAccount, QStringLiteral("https://example.invalid/v1"));
    checkWrittenBack(changed, settings.others);
    changed.remove(keyAccount);
    checkWrittenBack(changed, settings.others);
    return 0;
}
