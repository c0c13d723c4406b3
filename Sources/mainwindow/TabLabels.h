#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class RunsLabel;

// The labels of the main window's tabs. Outside text is always set as plain text.
namespace MainWindowWidgets {

// A one-style label with plain text; `tracking` is extra letter spacing in points.
QLabel* label(const QString& text, const QFont& font, const QColor& color, qreal tracking = 0, bool wrap = false);
// A font with extra letter spacing.
QFont tracked(QFont font, qreal tracking);
// A system symbol drawn at `pixelSize` in `color`.
QLabel* symbol(const QString& name, int pixelSize, const QColor& color);
// A tab's eyebrow: small mono capitals, widely spaced.
QLabel* eyebrowLabel(const QString& text);
// A tab's headline: `lead` upright in ink, then `accent` in italics, deep terracotta.
RunsLabel* tabTitle(const QString& lead, const QString& accent);
// The paragraph under a tab's headline, at most `maxWidth` wide.
RunsLabel* tabLead(const QString& text, int maxWidth);

} // namespace MainWindowWidgets
