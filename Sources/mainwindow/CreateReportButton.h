#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// The dark full-width button of the unlocked voice-profile card: "Создать отчёт" and an
// arrow on a rounded plate. Under the pointer the plate turns from ink to ink2 and its
// shadow grows; each change of the hover eases in and out over 0.18 s. The shadow falls
// into a band of the widget below the plate.
class CreateReportButton final : public QAbstractButton {
public:
    explicit CreateReportButton(QWidget* parent = nullptr);

    // Room under the plate for the hovered shadow (4 down, blurred over 8).
    static constexpr int shadowBand = 12;
    static constexpr int durationMs = 180;

    bool isHovered() const { return m_hovered; }
    // 0 at rest, 1 hovered; between the two while the change runs.
    qreal hoverProgress() const { return m_progress; }
    QVariantAnimation* hoverAnimation() const { return m_animation; }
    // The plate as drawn now.
    QRect plateRect() const;
    QColor plateColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
    qreal m_progress = 0;
    QVariantAnimation* m_animation;
};
