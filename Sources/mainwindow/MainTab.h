#pragma once

#include <QList>
#include <QString>

#include <optional>

// The tabs of the main window, in sidebar order.
enum class MainTab { home, scratchpad, insights, dictionary, style, history, help };

namespace MainTabs {
QList<MainTab> allCases();
QString rawValue(MainTab tab);
// Exactly the seven raw values, case-sensitive; none for any other text.
std::optional<MainTab> fromRawValue(const QString& raw);
QString title(MainTab tab);
QString icon(MainTab tab);
} // namespace MainTabs
