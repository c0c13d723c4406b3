#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;

// The tray panel's labels of outside or fixed text.
namespace MenuBarPanelWidgets {

// A label for outside or fixed text: always plain text, never rich text, and transparent
// to the mouse so a click lands on the button around it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, const char* objectName);
// Breaks `text` into the lines it takes `width` wide ("\n" breaks a line, a long line wraps
// at a word boundary, or anywhere inside a word too wide for it) and keeps the first
// `lines`; when more is left, the last kept line ends in "…".
QStringList limitedLines(const QString& text, const QFont& font, int lines, int width);
// Wraps the label, `width` wide, and cuts its text after `lines` lines, the last ending in "…".
void limitLines(QLabel* label, int lines, int width);

} // namespace MenuBarPanelWidgets
