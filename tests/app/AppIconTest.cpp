#include "app/StampedMenuBarIcon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int scale = 8;

// The icon file's coverage in an 18 × 18 square at `scale` pixels per unit.
QImage renderedIcon()
{
    QSvgRenderer renderer(QStringLiteral(ZK_APP_ICON_SVG));
    EXPECT_TRUE(renderer.isValid());
    QImage image(18 * scale, 18 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(image.rect()));
    return image;
}

// The mark the tray draws, placed as in the icon: the 18 × 16 stamp one unit down.
QImage drawnMark()
{
    QImage image(18 * scale, 18 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.translate(0, 1);
    p.fillPath(StampedMenuBarIcon::path(), Qt::black);
    return image;
}

// The desktop's icon is the app's own mark: where the drawing has ink, the icon has
// paint, pixel for pixel, so the two cannot drift apart.
TEST(AppIcon, TheIconFileIsTheMarkTheAppDraws)
{
    const QImage icon = renderedIcon();
    const QImage mark = drawnMark();
    ASSERT_EQ(icon.size(), mark.size());
    long long total = 0;
    int worst = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const int d = std::abs(qAlpha(icon.pixel(x, y)) - qAlpha(mark.pixel(x, y)));
            total += d;
            worst = std::max(worst, d);
        }
    }
    // Edge pixels may differ by the two renderers' anti-aliasing, nothing more.
    EXPECT_LT(double(total) / (icon.width() * icon.height()), 1.0);
    EXPECT_LT(worst, 96);
}

// Painted in the brand gradient: terracotta at the top-left, deep terracotta at the
// bottom-right, opaque.
TEST(AppIcon, ThePaintIsTheBrandGradient)
{
    const QImage icon = renderedIcon();
    const QColor topLeft = QColor::fromRgba(icon.pixel(1 * scale, int(2.5 * scale)));
    const QColor bottomRight = QColor::fromRgba(icon.pixel(17 * scale, int(15.5 * scale)));
    EXPECT_EQ(topLeft.alpha(), 255);
    EXPECT_EQ(bottomRight.alpha(), 255);
    EXPECT_NEAR(topLeft.red(), 194, 8);
    EXPECT_NEAR(bottomRight.red(), 161, 8);
    EXPECT_GT(topLeft.red(), bottomRight.red());
}

} // namespace
