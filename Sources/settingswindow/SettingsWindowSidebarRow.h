#pragma once

#include <QAbstractButton>
#include <QString>

// One row of the sidebar: the tab's symbol in a 16-point square and its caption, 8
// apart, padded 8 above and below and 10 at the sides (32 points high); a selected row
// sits on the accent colour at 15 % opacity.
class SettingsWindowSidebarRow final : public QAbstractButton {
public:
    SettingsWindowSidebarRow(const QString& title, const QString& icon, QWidget* parent);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override { return {160, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_selected = false;
};
