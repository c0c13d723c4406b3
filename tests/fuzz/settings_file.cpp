// The private settings file ".settings": read, with an old key moved to the secret
// store, and written back.
#include "FuzzSupport.h"

#include "settings/AppSettingsStorage.h"
#include "support/FakeSecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString keyAccount = QStringLiteral("groq_api_key");
const QString addressAccount = QStringLiteral("transcription_api_url");
const QString service = QStringLiteral("fuzz.service");

// The file's documented form, a JSON object of strings; none for anything else.
std::optional<QMap<QString, QString>> strings(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QMap<QString, QString> out;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

void run(const QByteArray& input, bool storeRefuses)
{
    fuzz::clearScratchFolder();
    FakeSecretStore secrets;
    secrets.refuse = storeRefuses;
    AppSettingsStorage storage(secrets, service, QStringLiteral("ZerbKorvel"));
    const QString path = storage.settingsFilePath();
    fuzz::writeFile(path, input);

    const auto before = strings(input);
    const std::optional<QString> oldKey =
        before && before->contains(keyAccount) && !before->value(keyAccount).trimmed().isEmpty()
            ? std::optional(before->value(keyAccount))
            : std::nullopt;

    const std::optional<QString> key = storage.load(keyAccount);
    const QByteArray afterLoad = fuzz::readFile(path);
    if (!before) {
        // An unreadable file is left for the user as it was.
        FUZZ_CHECK(afterLoad == input);
        FUZZ_CHECK(!key);
    } else if (storeRefuses) {
        // The key stays where it is, and is still served from there; only a blank one goes.
        FUZZ_CHECK(key == oldKey);
        const auto after = strings(afterLoad);
        auto expected = *before;
        if (!oldKey)
            expected.remove(keyAccount);
        FUZZ_CHECK(after && *after == expected);
    } else {
        // Moved: in the store, out of the file, every other value untouched. The store
        // holds UTF-8, so a lone surrogate escaped in the file comes back as U+FFFD.
        FUZZ_CHECK(key == (oldKey ? std::optional(QString::fromUtf8(oldKey->toUtf8())) : std::nullopt));
        if (oldKey)
            FUZZ_CHECK(secrets.items.value({service, keyAccount}) == oldKey->toUtf8());
        const auto after = strings(afterLoad);
        auto expected = *before;
        expected.remove(keyAccount);
        FUZZ_CHECK(after && *after == expected);
    }

    // Writing one address keeps the others.
    const std::optional<QMap<QString, QString>> current = strings(fuzz::readFile(path));
    storage.save(QStringLiteral("https://example.invalid/v1"), addressAccount);
    const auto saved = strings(fuzz::readFile(path));
    FUZZ_CHECK(saved.has_value());
    auto expected = current.value_or(QMap<QString, QString>{});
    expected.insert(addressAccount, QStringLiteral("https://example.invalid/v1"));
    FUZZ_CHECK(*saved == expected);
    FUZZ_CHECK(storage.load(addressAccount) == QStringLiteral("https://example.invalid/v1"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    qputenv("XDG_DATA_HOME", fuzz::scratchFolder().toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    run(input, false);
    run(input, true);
    return 0;
}
