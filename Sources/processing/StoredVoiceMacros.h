#pragma once

#include "processing/VoiceMacro.h"

#include <QList>

class UserDefaults;

namespace StoredPreferences {

// The stored voice macros; none when nothing is stored or the list cannot be decoded.
QList<VoiceMacro> loadVoiceMacros(const UserDefaults& defaults);

} // namespace StoredPreferences
