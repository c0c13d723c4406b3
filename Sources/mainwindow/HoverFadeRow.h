#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A listed run: a faint tint while the pointer is over it, a hairline under it, and its
// actions fading in on hover and out on leave.
class HoverFadeRow : public QWidget {
    Q_OBJECT
public:
    explicit HoverFadeRow(QWidget* parent = nullptr);
    ~HoverFadeRow() override;

protected:
    // The widget that fades with the hover, hidden until the pointer first comes; the
    // subclass names it once, when it has built it.
    void setFadingActions(QWidget* actions);

    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setHovered(bool hovered);

    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    bool m_hovered = false;
};
