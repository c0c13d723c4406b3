#pragma once

#include "platform/UserDefaults.h"

// A section's own Boolean preference: a missing key reads as the default; only the
// user's change writes it.
struct StoredBool {
    UserDefaults& defaults;
    QString key;
    bool defaultValue;

    bool value() const { return defaults.hasObject(key) ? defaults.boolValue(key) : defaultValue; }
    void set(bool value) const { defaults.setBool(key, value); }
};
