#pragma once

#include <QWidget>

// A level meter of nine rounded bars in the brand colour, tallest in the middle; each bar
// grows with the level (0...1) by its own weight, never below 3 pixels.
class WaveformView final : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);

    float audioLevel() const { return m_level; }
    void setAudioLevel(float level);
    // Height of bar `index` (0...8) at `level`.
    static qreal barHeight(int index, float level);
    static constexpr int barCount = 9;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0;
};
