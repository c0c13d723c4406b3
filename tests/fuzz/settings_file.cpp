// The private settings file ".settings": its contents as the storage decodes them, and
// as it writes them back after a change.
#include "FuzzSupport.h"

#include "settings/AppSettingsStorage.h"

namespace {

const QString keyAccount = QStringLiteral("groq_api_key");
const QString addressAccount = QStringLiteral("transcription_api_url");

// What is written reads back as it was.
void checkWrittenBack(const QMap<QString, QString>& settings)
{
    const std::optional<QMap<QString, QString>> again =
        AppSettingsStorage::decodeSettings(AppSettingsStorage::encodeSettings(settings));
    FUZZ_CHECK(again && *again == settings);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QMap<QString, QString>> settings = AppSettingsStorage::decodeSettings(fuzz::bytes(data, size));
    if (!settings)
        return 0;
    checkWrittenBack(*settings);

    // A saved address keeps the other values; so does a key moved out to the secret store.
    QMap<QString, QString> changed = *settings;
    changed.insert(addressAccount, QStringLiteral("https://example.invalid/v1"));
    checkWrittenBack(changed);
    changed.remove(keyAccount);
    checkWrittenBack(changed);
    return 0;
}
