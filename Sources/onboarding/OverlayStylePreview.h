#pragma once

#include <QWidget>

// A 130 × 60 miniature of the recording overlay on a screen: the compact pill or the card.
class OverlayStylePreview : public QWidget {
    Q_OBJECT
public:
    explicit OverlayStylePreview(bool isMinimalist, QWidget* parent = nullptr);
    bool isMinimalist() const { return m_isMinimalist; }

    // The bar heights of each miniature, left to right.
    static QList<qreal> compactBarHeights();
    static QList<qreal> cardBarHeights();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isMinimalist;
    static constexpr int frameWidth = 130;
    static constexpr int frameHeight = 60;
};
