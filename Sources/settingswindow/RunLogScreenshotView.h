#pragma once

#include <QImage>
#include <QWidget>

// The screenshot, scaled to fit with its aspect ratio, at most 120 high, its width
// limited only by the column, with rounded corners.
class RunLogScreenshotView final : public QWidget {
public:
    RunLogScreenshotView(QImage image, QWidget* parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return scaledSize(width).height(); }
    QSize sizeHint() const override { return scaledSize(std::min(m_image.width(), 400)); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSize scaledSize(int width) const;
    QImage m_image;
};
