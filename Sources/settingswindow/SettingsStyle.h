#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;
class QPalette;

// The platform text styles and system colours the separate settings window is drawn
// with (Qt's palette and application font), as opposed to the brand tokens.
namespace SettingsStyle {

QFont body();
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2(QFont::Weight weight = QFont::Normal);
QFont headline();
QFont largeTitle();
// The body size in the monospaced design.
QFont monospacedBody();
QFont monospacedCaption();

QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor windowBackground(const QPalette& palette);
QColor controlBackground(const QPalette& palette);
// The system accent (the palette's highlight).
QColor systemAccent(const QPalette& palette);
QColor systemRed();
QColor systemGreen();
QColor systemOrange();
QColor systemYellow();

// A plain-text label (never interpreted as rich text) in a font and colour.
QLabel* label(const QString& text, const QFont& font, QWidget* parent = nullptr);
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A symbol glyph of the icon font in a colour, `size` pixels square.
QLabel* symbol(const QString& symbolName, int size, const QColor& color, QWidget* parent = nullptr);
QWidget* divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
// A label with a symbol and a text, both in one colour (status lines, errors).
QWidget* symbolLabel(const QString& symbolName, const QString& text, const QColor& color, const QFont& font,
                     QWidget* parent = nullptr);

} // namespace SettingsStyle
