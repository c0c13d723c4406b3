#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

// The microphone symbol of the waiting face; it breathes while pulsing is on.
class SetupPulsingSymbol final : public QWidget {
public:
    explicit SetupPulsingSymbol(QWidget* parent);
    void setPulsing(bool pulsing);
    bool isPulsing() const { return m_animation.state() == QAbstractAnimation::Running; }
    qreal scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QVariantAnimation m_animation;
    qreal m_scale = 1.0;
};
