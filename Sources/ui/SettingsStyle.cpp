/*
 * Supplies the fonts, colours and ready-made widgets that settings pages are built from. Text
 * fonts are scaled from the application font, and the neutral colours come from the palette the
 * caller passes. The widget builders put these together and write the resulting colours into the
 * widget, so a later change of theme or palette does not reach those colours by itself.
 */
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SettingsStyle {

namespace {

QFont scaled(qreal factor, QFont::Weight weight)
{
    // Read at each call, so fonts made after a change of the application font follow it; those
    // handed out earlier do not.
    QFont font = QApplication::font();
    // Sizes are relative: with an application font of 16 px, the caption factor of 0.85 asks for
    // 13.6.
    ZerbKorvelTheme::Typography::setPixels(font, ZerbKorvelTheme::Typography::pixels(font) * factor);
    font.setWeight(weight);
    return font;
}

QColor blended(const QPalette& palette, qreal opacity)
{
    // Only the alpha differs from the normal text colour, so the result adapts to light and dark
    // palettes and lets the background show through.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(opacity);
    return color;
}

} // namespace

QFont body()
{
    return scaled(1.0, QFont::Normal);
}
QFont caption(QFont::Weight weight)
{
    return scaled(0.85, weight);
}
QFont caption2(QFont::Weight weight)
{
    return scaled(0.78, weight);
}
QFont headline()
{
    return scaled(1.0, QFont::DemiBold);
}
QFont largeTitle()
{
    return scaled(2.0, QFont::Bold);
}

QFont monospacedBody()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font's own size is replaced by that of the body text, so both line up when mixed.
    ZerbKorvelTheme::Typography::setPixels(font, ZerbKorvelTheme::Typography::pixels(body()));
    return font;
}

QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ZerbKorvelTheme::Typography::setPixels(font, ZerbKorvelTheme::Typography::pixels(caption()));
    return font;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}
QColor secondary(const QPalette& palette)
{
    return blended(palette, 0.6);
}
QColor tertiary(const QPalette& palette)
{
    return blended(palette, 0.4);
}
QColor windowBackground(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}
QColor controlBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}
QColor systemAccent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}
QColor systemRed()
{
    return QColor(255, 59, 48);
}
QColor systemGreen()
{
    return QColor(40, 180, 70);
}
QColor systemOrange()
{
    return QColor(255, 149, 0);
}
QColor systemYellow()
{
    return QColor(255, 204, 0);
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps QLabel from reading markup into strings that happen to contain tags.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* result = label(text, SettingsStyle::caption(), parent);
    result->setWordWrap(true);
    QPalette palette = result->palette();
    // The muted colour is worked out from the palette's text colour before that entry is
    // overwritten.
    palette.setColor(QPalette::WindowText, secondary(palette));
    result->setPalette(palette);
    return result;
}

QLabel* symbol(const QString& symbolName, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(SymbolIcons::image(symbolName, size, color)));
    // The pixmap does not tell which symbol it shows; the property keeps the name readable on the
    // widget.
    label->setProperty("symbolName", symbolName);
    return label;
}

QWidget* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain-shadowed QFrame line is drawn in the WindowText colour, so this is what tints it.
    palette.setColor(QPalette::WindowText, tertiary(palette));
    line->setPalette(palette);
    return line;
}

QWidget* symbolLabel(const QString& symbolName, const QString& text, const QColor& color, const QFont& font,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The symbol is a square as tall as one line of the text, so it grows with the font.
    const int size = QFontMetrics(font).height();
    layout->addWidget(symbol(symbolName, size, color, row));
    QLabel* textLabel = label(text, font, row);
    textLabel->setObjectName(QStringLiteral("text"));
    textLabel->setWordWrap(true);
    QPalette palette = textLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    textLabel->setPalette(palette);
    // The stretch gives the text all the width the symbol leaves, and it wraps within that.
    layout->addWidget(textLabel, 1);
    return row;
}

ScrollingPage scrollingPage(QWidget* page, const QString& scrollName, int spacing)
{
    // The page must not have a layout yet, as a widget accepts only one.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    if (!scrollName.isEmpty())
        scroll->setObjectName(scrollName);
    // Makes the content follow the viewport's width, so wrapped labels break to fit instead of
    // scrolling sideways at their hinted width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The controls inside take the focus; the area brings the focused one into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(spacing);
    // QScrollArea needs the content's layout in place before this call. It also takes ownership of
    // the content.
    scroll->setWidget(content);
    return {scroll, content, stack};
}

QWidget* column(QWidget* parent, int spacing, QVBoxLayout*& layout, Qt::Alignment alignment)
{
    auto* widget = new QWidget(parent);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Handed back through the reference for the caller to fill; the widget owns it.
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // No flags means the layout keeps its default, where items fill the column.
    if (alignment)
        layout->setAlignment(alignment);
    return widget;
}

} // namespace SettingsStyle

void SettingsStyle::makeProminent(QPushButton* button)
{
    const QColor accent = ZerbKorvelTheme::accent();
    QColor disabledFill = secondary(button->palette());
    // Fill and text start from the same muted colour; the fill is thinned to 0.18 so that the text
    // at 0.6 stays readable on it.
    disabledFill.setAlphaF(0.18);
    QColor disabledText = secondary(button->palette());
    // Replaces any style sheet the button had. The border and pressed fill use the accent at
    // 1/1.25 of its brightness, so a value of 200 becomes 160. The disabled colours are written as
    // HexArgb because the plain name would drop their alpha.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 6px; "
                       "padding: 4px 14px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: %4; border-color: transparent; }")
            .arg(accent.name(), accent.darker(125).name(), disabledFill.name(QColor::HexArgb),
                 disabledText.name(QColor::HexArgb)));
}
