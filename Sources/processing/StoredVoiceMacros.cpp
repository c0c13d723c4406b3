/*
 * Reads the voice macro list from the user's preferences, with an absent value and undecodable
 * bytes both giving an empty list.
 */
#include "processing/StoredVoiceMacros.h"

#include "settings/PreferenceTable.h"

namespace StoredPreferences {

QList<VoiceMacro> loadVoiceMacros(const UserDefaults& defaults)
{
    const QVariant data = PreferenceTable::read(defaults, PreferenceTable::Preference::voiceMacros);
    if (!data.isValid())
        return {};
    return VoiceMacro::decodeList(data.toByteArray()).value_or(QList<VoiceMacro>());
}

} // namespace StoredPreferences
