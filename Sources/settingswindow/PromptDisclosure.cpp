/*
 * Shows or hides a content widget below a checkable arrow button. The button's checked state is
 * the sole record of whether the group is unfolded; clicks and direct calls both go through
 * setExpanded(), which brings the arrow and the content in line with it.
 */
#include "settingswindow/PromptDisclosure.h"

#include "ui/SettingsStyle.h"

#include <QToolButton>
#include <QVBoxLayout>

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
    // An unchecked button sends no signal for its first state, so the arrow and the hidden content
    // are set by hand above.
    connect(m_toggle, &QToolButton::toggled, this, &PromptDisclosure::setExpanded);
}

bool PromptDisclosure::isExpanded() const
{
    return m_toggle->isChecked();
}

void PromptDisclosure::setExpanded(bool expanded)
{
    // setChecked() emits toggled, which calls this method again. By then the states agree, so the
    // inner call goes straight to the arrow and the content, and the recursion ends.
    if (m_toggle->isChecked() != expanded)
        m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
}
