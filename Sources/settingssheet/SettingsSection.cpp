/*
 * One constant table holds the raw value, title and symbol name of the settings sections, and the
 * lookups by section or by raw value scan it from the top. Its row order is also the order
 * allCases() returns. The two sidebar groups are separate lists, and eyebrow() derives its caption
 * from membership in the first.
 */
#include "settingssheet/SettingsSection.h"

namespace SettingsSections {

namespace {

struct Entry {
    SettingsSection section;
    const char16_t* raw;
    const char16_t* title;
    const char16_t* icon;
};

constexpr Entry entries[] = {
    {SettingsSection::general, u"general", u"Общие", u"slider.horizontal.3"},
    {SettingsSection::system, u"system", u"Система", u"macwindow"},
    {SettingsSection::zerbCoding, u"zerbCoding", u"Zerb-кодинг", u"number"},
    {SettingsSection::account, u"account", u"Аккаунт", u"person.circle.fill"},
    {SettingsSection::team, u"team", u"Команда", u"person.2.fill"},
    {SettingsSection::plans, u"plans", u"Тариф", u"creditcard.fill"},
    {SettingsSection::privacy, u"privacy", u"Приватность", u"lock.shield.fill"},
};

// Linear search by the enum value, not by position, so table order and enum order need not agree.
// A value without a row falls back to the first one, general.
const Entry& entry(SettingsSection section)
{
    for (const Entry& e : entries)
        if (e.section == section)
            return e;
    return entries[0];
}

} // namespace

QString rawValue(SettingsSection section)
{
    return QString::fromUtf16(entry(section).raw);
}

// Compares whole strings: "team" gives the team section, while "Team" or an empty string gives
// nullopt, so the caller picks the fallback.
std::optional<SettingsSection> fromRawValue(const QString& raw)
{
    for (const Entry& e : entries)
        if (raw == QString::fromUtf16(e.raw))
            return e.section;
    return std::nullopt;
}

QString title(SettingsSection section)
{
    return QString::fromUtf16(entry(section).title);
}

QString icon(SettingsSection section)
{
    return QString::fromUtf16(entry(section).icon);
}

QList<SettingsSection> allCases()
{
    QList<SettingsSection> all;
    for (const Entry& e : entries)
        all.append(e.section);
    return all;
}

QList<SettingsSection> settingsGroup()
{
    return {SettingsSection::general, SettingsSection::system, SettingsSection::zerbCoding};
}

QList<SettingsSection> accountGroup()
{
    return {SettingsSection::account, SettingsSection::team, SettingsSection::plans, SettingsSection::privacy};
}

// Tests only the first group, so a section listed in neither group gets the account caption.
QString eyebrow(SettingsSection section)
{
    return settingsGroup().contains(section) ? QStringLiteral("Настройки · раздел")
                                             : QStringLiteral("Аккаунт · раздел");
}

} // namespace SettingsSections
