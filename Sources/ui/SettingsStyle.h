#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QPalette;
class QScrollArea;
class QVBoxLayout;
class QWidget;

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
// The bordered prominent button: filled with the accent, white label; grey while disabled.
void makeProminent(QPushButton* button);
QWidget* divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
// A label with a symbol and a text, both in one colour (status lines, errors).
QWidget* symbolLabel(const QString& symbolName, const QString& text, const QColor& color, const QFont& font,
                     QWidget* parent = nullptr);

// A tab's page: a frameless scroll area filling `page`, around a column with the pages'
// 24-point inset. The caller fills `stack` and ends it with a stretch.
struct ScrollingPage {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* stack;
};
ScrollingPage scrollingPage(QWidget* page, const QString& scrollName, int spacing);
// A column without margins that takes the width it is given; `alignment` set only when
// given.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout*& layout, Qt::Alignment alignment = {});

} // namespace SettingsStyle
