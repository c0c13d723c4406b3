/*
 * Declares a row that pairs a choice card with the action its click runs.
 */
#pragma once

#include <QWidget>

#include <functional>

class ShortcutChoiceCard;

// One selectable ready-made shortcut, or the "Disabled" choice.
class ShortcutPresetRow final : public QWidget {
    Q_OBJECT
public:
    // The action may be empty; clicks then do nothing.
    ShortcutPresetRow(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const;
    ShortcutChoiceCard* card() const { return m_card; }

private:
    // A child of the row, which deletes it through Qt's parent ownership.
    ShortcutChoiceCard* m_card;
    std::function<void()> m_action;
};
