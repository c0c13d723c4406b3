/*
 * Builds the labels and buttons the prompt editors share; the parent passed in owns them, and the
 * caller places them in a layout.
 */
#include "settingswindow/PromptWidgets.h"

#include "ui/SettingsStyle.h"

#include <QLabel>
#include <QPushButton>

QLabel* promptSelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = SettingsStyle::label(text, font, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only WindowText changes, on a copy of the label's palette, so its other colour roles stay as
    // they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPushButton* promptCaptionButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(SettingsStyle::caption());
    return button;
}
