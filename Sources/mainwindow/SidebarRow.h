#pragma once

#include "mainwindow/MainTab.h"

#include <QAbstractButton>

class KbdPill;

// One tab row of the sidebar: icon, title and key pill on a plate that shows the
// selection (and, fainter, the hover).
class SidebarRow : public QAbstractButton {
public:
    SidebarRow(MainTab tab, QWidget* parent);

    MainTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    KbdPill* pill() const { return m_pill; }
    void setSelected(bool selected, qreal plateOpacity);
    void setPlateOpacity(qreal opacity);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void updatePill();

    MainTab m_tab;
    bool m_selected = false;
    bool m_hovered = false;
    qreal m_plateOpacity = 1;
    KbdPill* m_pill = nullptr;
};
