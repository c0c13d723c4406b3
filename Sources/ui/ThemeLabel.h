#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Text in a colour of the theme. A label paints with its foreground role, which is
// ButtonText inside a button and WindowText elsewhere: both are set, so the colour shows
// wherever the label is put, also after it moves into a button.
namespace ThemeLabel {

// Whether a label breaks its text into lines at its width.
enum class Wrap { no, yes };

// A label of plain text (never rich text) in `font` and `colour`.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// The same, its text wrapped at the label's width when `wrap` says so.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour, Wrap wrap, QWidget* parent = nullptr);
// Gives a widget's text the colour in every colour group and in both text roles.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace ThemeLabel
