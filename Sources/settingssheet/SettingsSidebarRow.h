#pragma once

#include "settingssheet/SettingsSection.h"

#include <QAbstractButton>

// One row of the sheet's sidebar: the section's symbol and title on the row fill.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsSection section, bool isSelected, QWidget* parent = nullptr);

    SettingsSection section() const { return m_section; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hover; }
    // Selected: sRGB (0.984, 0.961, 0.91); hovered: black at 3 %; else clear.
    QColor rowBackground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SettingsSection m_section;
    bool m_isSelected;
    bool m_hover = false;
};
