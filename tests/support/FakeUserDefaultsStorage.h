#pragma once

#include "platform/UserDefaults.h"
#include "platform/UserDefaultsStorage.h"

#include <memory>

// In-memory user defaults store. The test keeps a pointer to inspect what was saved.
class FakeUserDefaultsStorage : public UserDefaultsStorage {
public:
    explicit FakeUserDefaultsStorage(QVariantMap initial = {}) : stored(std::move(initial)) {}
    QVariantMap load() override { return stored; }
    bool save(const QVariantMap& values) override
    {
        ++saveCount;
        if (failWrites)
            return false;
        stored = values;
        return true;
    }

    QVariantMap stored;
    int saveCount = 0;
    bool failWrites = false;
};

// A UserDefaults over a fake store, with the store reachable for inspection.
struct FakeDefaults {
    explicit FakeDefaults(QVariantMap initial = {})
    {
        auto s = std::make_unique<FakeUserDefaultsStorage>(std::move(initial));
        storage = s.get();
        defaults = std::make_unique<UserDefaults>(std::move(s));
    }
    FakeUserDefaultsStorage* storage = nullptr;
    std::unique_ptr<UserDefaults> defaults;
};
