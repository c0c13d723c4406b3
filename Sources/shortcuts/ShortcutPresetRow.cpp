/*
 * Wraps one ShortcutChoiceCard as a row: a click runs the given action and does not mark the row,
 * which happens only through setSelected(). The card holds the selected state, so there is no
 * second copy to keep in step.
 */
#include "shortcuts/ShortcutPresetRow.h"

#include "ui/SymbolIcons.h"

#include "shortcuts/ShortcutChoiceCard.h"

#include <QVBoxLayout>

ShortcutPresetRow::ShortcutPresetRow(const QString& title, bool isSelected, std::function<void()> action,
                                     QWidget* parent)
    : QWidget(parent), m_card(new ShortcutChoiceCard(this)), m_action(std::move(action))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    m_card->setObjectName(QStringLiteral("card"));
    m_card->setTitle(title);
    setSelected(isSelected);
    // Calling an empty std::function would throw, hence the test.
    connect(m_card, &ShortcutChoiceCard::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

// Changes state and symbol together; selecting through card() directly would leave the old symbol
// showing.
void ShortcutPresetRow::setSelected(bool selected)
{
    m_card->setSelected(selected);
    m_card->setSymbol(selected ? SymbolNames::checkmarkCircleFill : SymbolNames::circle);
}

bool ShortcutPresetRow::isSelected() const
{
    return m_card->isSelected();
}
