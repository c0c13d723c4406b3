#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPushButton;

namespace MainWindowWidgets {

// A plain button whose look is given as a style sheet (no platform chrome).
QPushButton* plainButton(const QString& text, const QString& symbolName, const QFont& font, const QColor& color,
                         const QString& styleSheet);
// A QColor as a style-sheet colour.
QString css(const QColor& color);

} // namespace MainWindowWidgets
