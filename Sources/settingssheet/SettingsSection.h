#pragma once

#include <QList>
#include <QString>

#include <optional>

// The seven sections of the settings sheet, in sidebar order.
enum class SettingsSection { general, system, zerbCoding, account, team, plans, privacy };

namespace SettingsSections {

QString rawValue(SettingsSection section);
// The section whose raw value is exactly `raw` (letter case and spaces matter).
std::optional<SettingsSection> fromRawValue(const QString& raw);
QString title(SettingsSection section);
// The system symbol name of the sidebar row.
QString icon(SettingsSection section);
QList<SettingsSection> allCases();
// The two captioned groups of the sidebar: general, system, zerbCoding; then account,
// team, plans, privacy.
QList<SettingsSection> settingsGroup();
QList<SettingsSection> accountGroup();
// "Настройки · раздел" for the first group, "Аккаунт · раздел" for the second.
QString eyebrow(SettingsSection section);

} // namespace SettingsSections
