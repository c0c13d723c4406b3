#include "settingswindow/PromptTextEditor.h"

#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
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
