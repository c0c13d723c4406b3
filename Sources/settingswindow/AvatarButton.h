#pragma once

#include <QImage>
#include <QPushButton>

// A 22-point avatar clipped to a circle: the image once loaded, filling the circle with
// its aspect ratio kept; grey at 20 % until then (and for good when it fails).
class AvatarButton final : public QPushButton {
public:
    AvatarButton(bool ring, QWidget* parent);

    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_ring;
    QImage m_image;
};
