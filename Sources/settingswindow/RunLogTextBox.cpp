/*
 * Shows wrapped, selectable text in a rounded box with an optional button in the top right corner.
 * The button is not in the layout, so placeButton moves it by hand when it is set and again on
 * each resize.
 */
#include "settingswindow/RunLogTextBox.h"

#include "ui/SettingsStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

RunLogTextBox::RunLogTextBox(const QString& text, const QFont& font, bool roomForButton, QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    // With a button the right margin grows from 8 to 32, which keeps the text clear of it.
    layout->setContentsMargins(8, 8, roomForButton ? 8 + 24 : 8, 8);
    m_label = SettingsStyle::label(text, font, this);
    m_label->setObjectName(QStringLiteral("textBoxText"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RunLogTextBox::setCornerButton(QWidget* button)
{
    m_button = button;
    button->setParent(this);
    // Where the two overlap, the button must lie above the label to receive clicks.
    button->raise();
    placeButton();
}

void RunLogTextBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, SettingsStyle::controlBackground(palette()));
}

void RunLogTextBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeButton();
}

void RunLogTextBox::placeButton()
{
    // Resizes also arrive while no button is set.
    if (m_button)
        m_button->move(width() - m_button->width(), 0);
}
