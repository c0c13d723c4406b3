// The typed preferences file's contents as the app decodes them at launch, read through
// the typed getters, and as it encodes them to write them back.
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

// The values as loaded, held in memory for the typed getters.
class MemoryStorage : public UserDefaultsStorage {
public:
    explicit MemoryStorage(QVariantMap values) : m_values(std::move(values)) {}
    QVariantMap load() override { return m_values; }
    bool save(const QVariantMap& values) override
    {
        m_values = values;
        return true;
    }

private:
    QVariantMap m_values;
};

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
    // In memory: the file's contents as the storage decodes them when it loads.
    const std::optional<QVariantMap> loaded = JsonFileDefaultsStorage::decode(fuzz::bytes(data, size));
    if (!loaded)
        return 0;
    for (const QVariant& value : *loaded)
        FUZZ_CHECK(UserDefaults::isStorableValue(value));

    // Whatever was read survives being written back and read again.
    const std::optional<QVariantMap> reloaded =
        JsonFileDefaultsStorage::decode(JsonFileDefaultsStorage::encode(*loaded));
    FUZZ_CHECK(reloaded && sameMap(*loaded, *reloaded));

    UserDefaults defaults(std::make_unique<MemoryStorage>(*loaded));
    FUZZ_CHECK(defaults.keys() == loaded->keys());
    readEveryWay(defaults);
    return 0;
}
