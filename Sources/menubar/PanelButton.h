#pragma once

#include <QAbstractButton>
#include <QColor>

namespace MenuBarPanelWidgets {

// A button whose whole padded area is the click target, drawn in one of the panel's looks.
class PanelButton : public QAbstractButton {
public:
    enum class Look {
        plain,  // no background
        banner, // square strip filled with the tint at 0.1
        record, // rounded 10, brand gradient (or the tint when it is the recording colour), light border, shadow
        recent, // rounded 8 card: ink at 0.04, accent at 0.18 while pressed
        footer, // accent at 0.1 while pressed, clear otherwise
        strip,  // the horizontal brand gradient, square corners
    };
    PanelButton(Look look, const QColor& tint, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QColor m_tint;
};

} // namespace MenuBarPanelWidgets
