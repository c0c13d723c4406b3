/*
 * Builds labels whose text is shown literally and coloured through the palette; the wrapping
 * overload extends the basic one, which calls setTextColour().
 */
#include "ui/ThemeLabel.h"

#include <QLabel>
#include <QPalette>

namespace ThemeLabel {

QLabel* plain(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel* plain(const QString& text, const QFont& font, const QColor& colour, Wrap wrap, QWidget* parent)
{
    QLabel* label = plain(text, font, colour, parent);
    label->setWordWrap(wrap == Wrap::yes);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    // Starts from the widget's current palette, so roles other than the two text roles keep their
    // colours.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

} // namespace ThemeLabel
