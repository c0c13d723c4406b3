/*
 * Reads the application's identity from the bundle information, describes the settings tabs and
 * decodes images from data URLs. The tab functions share one constant table, searched by raw value
 * or indexed by the enum. Whether the debug tab is visible depends on the bundle name, which links
 * the tab list to the build check.
 */
#include "platform/AppName.h"

#include <QByteArray>

namespace AppName {

QString displayName(const BundleInfo& info)
{
    // Tried in order of preference; a key that is present but empty counts as absent.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto value = info.stringValue(QString::fromLatin1(key));
        if (value && !value->isEmpty())
            return *value;
    }
    return QStringLiteral("ЗербКорвел");
}

const QString& displayName()
{
    // Initialised on the first call, thread-safely, so the returned reference stays valid and
    // later changes to the bundle information are not seen.
    static const QString name = displayName(BundleInfo::main());
    return name;
}

} // namespace AppName

namespace AppBuild {

bool isDevBundle(const BundleInfo& info)
{
    const auto name = info.stringValue(QStringLiteral("CFBundleName"));
    // A missing name gives false, and the comparison is case-sensitive.
    return name && *name == QLatin1String("ZerbKorvel Dev");
}

bool isDevBundle() { return isDevBundle(BundleInfo::main()); }

} // namespace AppBuild

namespace SettingsTabs {

namespace {
struct TabInfo {
    SettingsTab tab;
    const char* raw;
    const char* title;
    const char* icon;
};
// Rows must stand in the order of the SettingsTab enumerators, because info() uses the enum value
// as the index: debug is 4 and so the fifth row. A new tab needs its row at the matching position.
const TabInfo kTabs[] = {
    {SettingsTab::general, "general", "General", "gearshape"},
    {SettingsTab::prompts, "prompts", "Prompts", "text.bubble"},
    {SettingsTab::macros, "macros", "Voice Macros", "music.mic"},
    {SettingsTab::runLog, "runLog", "Журнал запусков", "clock.arrow.circlepath"},
    {SettingsTab::debug, "debug", "Отладка", "wrench.and.screwdriver"},
};
const TabInfo& info(SettingsTab tab) { return kTabs[static_cast<int>(tab)]; }
} // namespace

QString rawValue(SettingsTab tab) { return QString::fromLatin1(info(tab).raw); }

std::optional<SettingsTab> fromRawValue(const QString& raw)
{
    // The match is exact, including case, so "runlog" finds nothing.
    for (const TabInfo& t : kTabs)
        if (raw == QLatin1String(t.raw))
            return t.tab;
    return std::nullopt;
}

// Titles contain Cyrillic text and need UTF-8 decoding; the raw values and icon names are plain
// ASCII.
QString title(SettingsTab tab) { return QString::fromUtf8(info(tab).title); }
QString icon(SettingsTab tab) { return QString::fromLatin1(info(tab).icon); }

QList<SettingsTab> allCases()
{
    QList<SettingsTab> out;
    for (const TabInfo& t : kTabs)
        out << t.tab;
    return out;
}

QList<SettingsTab> visibleCases(bool isDevBundle)
{
    QList<SettingsTab> out;
    for (SettingsTab t : allCases())
        if (t != SettingsTab::debug || isDevBundle)
            out << t;
    return out;
}

QList<SettingsTab> visibleCases() { return visibleCases(AppBuild::isDevBundle()); }

} // namespace SettingsTabs

std::optional<QImage> imageFromDataURL(const QString& dataURL)
{
    // A comma is not a Base64 character, so the last one must come before the payload.
    const qsizetype comma = dataURL.lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // Keep only Base64 alphabet characters: line breaks and spaces inside the payload
    // are allowed.
    QByteArray payload;
    for (const QChar c : QStringView(dataURL).mid(comma + 1)) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
            u == '=')
            payload.append(char(u));
    }
    // Misplaced padding, for example, fails here instead of yielding partly decoded bytes.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QImage image;
    // The format is detected from the bytes; the media type written in the URL is not consulted.
    if (!image.loadFromData(decoded.decoded))
        return std::nullopt;
    return image;
}
