#include "settingswindow/PromptWidgets.h"

#include "ui/SettingsStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

PromptTextEditor::PromptTextEditor(int minimumHeight, int maximumHeight, QWidget* parent)
    : QFrame(parent), m_editor(new QPlainTextEdit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(minimumHeight);
    setMaximumHeight(maximumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(SettingsStyle::monospacedBody());
    // Tab leaves the prompt as it leaves any field: kept as input it would trap the keyboard.
    m_editor->setTabChangesFocus(true);
    // The editor's own white sheet would hide the outline's corners.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(m_editor);
}

void PromptTextEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, SettingsStyle::controlBackground(palette()));
    QColor outline = SettingsStyle::secondary(palette());
    outline.setAlphaF(0.3);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

PromptFilledBox::PromptFilledBox(const QColor& fill, int radius, QWidget* parent)
    : QFrame(parent), m_fill(fill), m_radius(radius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PromptFilledBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, m_fill);
}

PromptDisclosure::PromptDisclosure(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_toggle(new QToolButton(this)), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_toggle->setObjectName(QStringLiteral("disclosureToggle"));
    m_toggle->setText(title);
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setFont(SettingsStyle::caption());
    QPalette palette = m_toggle->palette();
    palette.setColor(QPalette::ButtonText, SettingsStyle::secondary(palette));
    m_toggle->setPalette(palette);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    content->setParent(this);
    layout->addWidget(content);
    content->setVisible(false);
    connect(m_toggle, &QToolButton::toggled, this, &PromptDisclosure::setExpanded);
}

bool PromptDisclosure::isExpanded() const
{
    return m_toggle->isChecked();
}

void PromptDisclosure::setExpanded(bool expanded)
{
    if (m_toggle->isChecked() != expanded)
        m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
}

QLabel* promptSelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = SettingsStyle::label(text, font, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
