#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace MenuBarPanelWidgets {

// A small turning ring: the installation's indeterminate progress.
class BusyRing : public QWidget {
public:
    explicit BusyRing(const QColor& colour, QWidget* parent = nullptr);

    bool isSpinning() const { return m_spin.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // It turns only while on screen: a ring kept hidden (a panel closed mid-check) costs nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    QBasicTimer m_spin;
};

} // namespace MenuBarPanelWidgets
