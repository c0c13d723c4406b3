/*
 * Sorts applications into kinds of dictation target and supplies the stored name and display texts
 * of each kind. One table holds the texts; it is indexed by the enum value, and searched row by
 * row to turn a stored name back into a kind. detect tries a hash of exact identifiers first, then
 * an ordered list of name fragments, and falls back to other. The two detection tables are built
 * on first use and do not change afterwards.
 */
#include "processing/DictationSurface.h"

#include <QHash>

#include <utility>

namespace DictationSurfaces {

namespace {

// The pointers refer to string literals, so they stay valid for the whole run. Title and subtitle
// may hold UTF-8 text; raw and icon are plain Latin-1.
struct SurfaceInfo {
    DictationSurface surface;
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* icon;
};

// The rows must stand in the order of the enumerators, because info() uses the enum value as the
// index: work is 1 and so takes the second row. A new enumerator needs its row at the same
// position. allCases returns this order too.
const SurfaceInfo kSurfaces[] = {
    {DictationSurface::personal, "personal", "Личные", "Telegram, WhatsApp, Discord, Signal",
     "bubble.left.and.bubble.right.fill"},
    {DictationSurface::work, "work", "Рабочие", "Slack, Microsoft Teams, Zoom", "person.2.fill"},
    {DictationSurface::email, "email", "Почта", "Thunderbird, Evolution, Geary, Outlook", "envelope.fill"},
    {DictationSurface::other, "other", "Прочее", "Notes, IDE, текстовые поля браузера", "ellipsis.bubble.fill"},
};

const SurfaceInfo& info(DictationSurface surface)
{
    // Takes only the declared enumerators, 0 to 3; the index is not checked.
    return kSurfaces[static_cast<int>(surface)];
}

const QHash<QString, DictationSurface>& bundleIDMap()
{
    static const QHash<QString, DictationSurface> map = [] {
        using S = DictationSurface;
        const std::pair<const char*, S> rows[] = {
            {"ru.keepcoder.Telegram", S::personal},
            {"ru.keepcoder.TelegramDesktop", S::personal},
            {"com.tdesktop.Telegram", S::personal},
            {"desktop.WhatsApp", S::personal},
            {"WhatsApp", S::personal},
            {"com.apple.MobileSMS", S::personal},
            {"com.hnc.Discord", S::personal},
            {"com.signal-desktop.Signal", S::personal},
            {"org.whispersystems.signal-desktop", S::personal},
            {"com.viber.osx", S::personal},
            {"com.beeper.Beeper", S::personal},
            {"com.facebook.archon.developerID", S::personal},
            {"com.burbn.instagram", S::personal},
            {"com.atebits.Tweetie2", S::personal},
            {"com.tinyspeck.slackmacgap", S::work},
            {"com.microsoft.teams", S::work},
            {"com.microsoft.teams2", S::work},
            {"us.zoom.xos", S::work},
            {"com.linear", S::work},
            {"com.linear.linear-desktop", S::work},
            {"notion.id", S::work},
            {"notion.team", S::work},
            {"com.apple.mail", S::email},
            {"com.readdle.smartemail-Mac", S::email},
            {"com.microsoft.Outlook", S::email},
            {"it.bloop.airmail3", S::email},
            {"com.airmail.airmail-Mac-Sandbox", S::email},
            {"com.superhuman.electron.Superhuman", S::email},
        };
        QHash<QString, S> m;
        // An identifier listed twice would keep the surface of its later row, since insert
        // replaces the value.
        for (const auto& [id, surface] : rows)
            m.insert(QString::fromLatin1(id), surface);
        return m;
    }();
    return map;
}

struct Keyword {
    QString needle;
    DictationSurface surface;
};

// Searched in this order: the order decides, not where the needle sits in the name.
const QList<Keyword>& appNameKeywords()
{
    // Rows higher up win: a window named "Mail for Slack" is work, because Slack is tried before
    // Mail. "Airmail" already hits the Mail row, which gives the same surface as its own. Place a
    // new needle with regard to the shorter ones it contains.
    static const QList<Keyword> keywords = [] {
        using S = DictationSurface;
        const std::pair<const char*, S> rows[] = {
            {"Telegram", S::personal}, {"WhatsApp", S::personal},  {"iMessage", S::personal},
            {"Messages", S::personal}, {"Discord", S::personal},   {"Signal", S::personal},
            {"Viber", S::personal},    {"Messenger", S::personal}, {"Instagram", S::personal},
            {"Slack", S::work},        {"Teams", S::work},         {"Zoom", S::work},
            {"Mail", S::email},        {"Spark", S::email},        {"Outlook", S::email},
            {"Airmail", S::email},     {"Superhuman", S::email},   {"Thunderbird", S::email},
            {"Evolution", S::email},   {"Geary", S::email},
        };
        QList<Keyword> list;
        for (const auto& [needle, surface] : rows)
            list.append(Keyword{QString::fromLatin1(needle), surface});
        return list;
    }();
    return keywords;
}

} // namespace

QString rawValue(DictationSurface surface)
{
    return QString::fromLatin1(info(surface).raw);
}

std::optional<DictationSurface> fromRawValue(const QString& raw)
{
    // The comparison is case-sensitive, so "Work" finds no row.
    for (const SurfaceInfo& s : kSurfaces)
        if (raw == QLatin1String(s.raw))
            return s.surface;
    return std::nullopt;
}

QString title(DictationSurface surface)
{
    // Decoded as UTF-8, unlike the raw name and the icon: read as Latin-1, the Cyrillic titles
    // would come out garbled.
    return QString::fromUtf8(info(surface).title);
}
QString subtitle(DictationSurface surface)
{
    return QString::fromUtf8(info(surface).subtitle);
}
QString icon(DictationSurface surface)
{
    return QString::fromLatin1(info(surface).icon);
}

QList<DictationSurface> allCases()
{
    QList<DictationSurface> out;
    for (const SurfaceInfo& s : kSurfaces)
        out.append(s.surface);
    return out;
}

DictationSurface detect(const std::optional<QString>& bundleId, const std::optional<QString>& appName)
{
    // A known identifier settles the matter whatever the name says: "com.tinyspeck.slackmacgap"
    // named "Mail" is work. An unknown one does not end the search; the name is still tried.
    if (bundleId) {
        const auto it = bundleIDMap().constFind(*bundleId);
        if (it != bundleIDMap().constEnd())
            return *it;
    }
    if (!appName)
        return DictationSurface::other;
    // Needles match inside words too, so "Zoominfo" counts as work. An empty name contains none of
    // them and ends as other.
    for (const Keyword& k : appNameKeywords())
        if (appName->contains(k.needle, Qt::CaseInsensitive))
            return k.surface;
    return DictationSurface::other;
}

} // namespace DictationSurfaces
