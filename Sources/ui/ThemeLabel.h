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

// A label of plain text (never rich text) in `font` and `colour`.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// Gives a widget's text the colour in every colour group and in both text roles.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace ThemeLabel
