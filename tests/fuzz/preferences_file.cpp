// The typed preferences file as the app reads it at launch, through the typed getters,
// and as it writes it back.
#include "FuzzSupport.h"

#include "platform/UserDefaults.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"

#include <cmath>

namespace {

// Equal values of equal kinds; NaN counts as equal to itself (the file can hold "nan").
bool sameValue(const QVariant& a, const QVariant& b);

bool sameMap(const QVariantMap& a, const QVariantMap& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!sameValue(it.value(), b.value(it.key())))
            return false;
    }
    return true;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap:
        return sameMap(a.toMap(), b.toMap());
    default:
        return a == b;
    }
}

void readEveryWay(const UserDefaults& defaults)
{
    for (const QString& key : defaults.keys()) {
        (void)defaults.string(key);
        (void)defaults.stringArray(key);
        (void)defaults.boolValue(key);
        (void)defaults.integer(key);
        (void)defaults.floatValue(key);
        (void)defaults.doubleValue(key);
        (void)defaults.data(key);
        (void)defaults.date(key);
        (void)defaults.array(key);
        (void)defaults.dictionary(key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clearScratchFolder();
    const QString path = fuzz::scratchFolder() + QStringLiteral("/preferences.json");
    fuzz::writeFile(path, fuzz::bytes(data, size));

    JsonFileDefaultsStorage storage(path);
    const QVariantMap loaded = storage.load();
    for (const QVariant& value : loaded)
        FUZZ_CHECK(UserDefaults::isStorableValue(value));

    // Whatever was read survives being written back and read again.
    FUZZ_CHECK(storage.save(loaded));
    const QVariantMap reloaded = storage.load();
    FUZZ_CHECK(sameMap(loaded, reloaded));

    UserDefaults defaults(std::make_unique<JsonFileDefaultsStorage>(path));
    FUZZ_CHECK(defaults.keys() == loaded.keys());
    readEveryWay(defaults);
    return 0;
}
