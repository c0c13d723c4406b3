#pragma once

#include <QAbstractButton>
#include <QString>

// A selectable row: a check symbol, a name and, with a miniature, a title and subtitle
// beside a drawing of the overlay style. Painted so that a press anywhere selects it.
class SettingsOptionRow : public QAbstractButton {
public:
    SettingsOptionRow(const QString& name, QWidget* parent);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    bool m_selected = false;
};
