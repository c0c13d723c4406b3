/*
 * Keeps one table row per tab and answers every lookup from it: by tab through the enum's value as
 * index, by raw text through a linear search. The raw values also travel as text in the
 * application state, so they must stay unique.
 */
#include "mainwindow/MainTab.h"

namespace MainTabs {

namespace {
struct TabInfo {
    MainTab tab;
    const char* raw;
    const char* title;
    const char* icon;
};
const TabInfo kTabs[] = {
    {MainTab::home, "home", "Главная", "house"},
    {MainTab::scratchpad, "scratchpad", "Блокнот", "note.text"},
    {MainTab::insights, "insights", "Статистика", "chart.bar"},
    {MainTab::dictionary, "dictionary", "Словарь", "book"},
    {MainTab::style, "style", "Стиль", "hourglass"},
    {MainTab::history, "history", "История", "clock"},
    {MainTab::help, "help", "Помощь", "questionmark.circle"},
};
// The rows must stand in the enum's order: insights has value 2 and so reads the third row. A tab
// without a row would read past the table.
const TabInfo& info(MainTab tab)
{
    return kTabs[static_cast<int>(tab)];
}
} // namespace

QList<MainTab> allCases()
{
    QList<MainTab> out;
    for (const TabInfo& t : kTabs)
        out << t.tab;
    return out;
}

QString rawValue(MainTab tab)
{
    return QString::fromLatin1(info(tab).raw);
}

std::optional<MainTab> fromRawValue(const QString& raw)
{
    for (const TabInfo& t : kTabs)
        if (raw == QLatin1String(t.raw))
            return t.tab;
    return std::nullopt;
}

QString title(MainTab tab)
{
    return QString::fromUtf8(info(tab).title);
}
QString icon(MainTab tab)
{
    return QString::fromLatin1(info(tab).icon);
}

} // namespace MainTabs
