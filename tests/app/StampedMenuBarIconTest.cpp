/*
 * Checks the menu bar icon by reading pixels: where the stamp is solid, where the bars cut through
 * it, and that tinting changes the colour but not the holes. The MenuBarLabel tests cover which
 * symbol goes with which state and how far a halo spreads around the ink. Points in the drawing
 * are turned into pixels by alphaAt.
 */
#include "app/StampedMenuBarIcon.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Alpha of the point (x, y), in points, with y counted from the bottom as in the drawing.
int alphaAt(const QImage& img, qreal x, qreal yFromBottom)
{
    // At 72 × 64 pixels for 18 × 16 points the scale is 4. Image rows count from the top, so y is
    // flipped: point (3.75, 8) reads pixel (15, 32).
    const qreal scale = img.devicePixelRatio();
    const int px = int(x * scale);
    const int py = int((16 - yFromBottom) * scale);
    return qAlpha(img.pixel(px, py));
}

TEST(StampedMenuBarIcon, FiveBarsArePunchedThroughAFilledStamp)
{
    const QImage& img = StampedMenuBarIcon::templateImage();
    ASSERT_EQ(img.size(), QSize(72, 64));
    EXPECT_EQ(img.deviceIndependentSize(), QSizeF(18, 16));

    // Each bar's centre is a hole; the stamp between bars is solid.
    const qreal barCentres[] = {3.75, 6.25, 8.75, 11.25, 13.75};
    for (qreal x : barCentres)
        EXPECT_EQ(alphaAt(img, x, 8), 0) << "bar at " << x;
    const qreal gaps[] = {2, 5, 7.5, 10, 12.5, 16};
    for (qreal x : gaps)
        EXPECT_EQ(alphaAt(img, x, 8), 255) << "stamp at " << x;

    // Bar heights: bar 3 reaches y 12.5, bar 1 does not.
    EXPECT_EQ(alphaAt(img, 8.75, 12.5), 0);
    EXPECT_EQ(alphaAt(img, 3.75, 9.5), 255);

    // Count the holes along the centre line: exactly five.
    int holes = 0;
    // Counts changes from solid to transparent, so a bar several pixels wide adds one hole. The
    // three outermost columns on either side are left out, which keeps a transparent edge from
    // counting as a bar.
    bool inHole = false;
    for (int px = 0; px < img.width(); ++px) {
        const bool transparent = qAlpha(img.pixel(px, 32)) < 128;
        if (transparent && !inHole && px > 2 && px < img.width() - 3)
            ++holes;
        inHole = transparent;
    }
    EXPECT_EQ(holes, 5);

    // Rounded corners with radius 3: the very corner pixel is empty, the edge centre is not.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
    EXPECT_EQ(qAlpha(img.pixel(36, 1)), 255);
}

TEST(StampedMenuBarIcon, TintKeepsTheShape)
{
    const QImage t = StampedMenuBarIcon::tinted(Qt::red);
    // Pixel 8 is x = 2 in points, solid stamp left of the first bar; pixel 15 is that bar's
    // centre.
    EXPECT_EQ(QColor(t.pixel(8, 32)).red(), 255);
    EXPECT_EQ(qAlpha(t.pixel(int(3.75 * 4), 32)), 0);
}

TEST(MenuBarLabel, SymbolPerState)
{
    struct Case {
        bool dev, recording, transcribing;
        bool stamped;
        const char* symbol;
    } cases[] = {
        {false, false, false, false, "waveform"},
        {false, true, false, false, "record.circle"},
        {false, false, true, false, "ellipsis.circle"},
        {false, true, true, false, "record.circle"},
        {true, false, false, true, "waveform"},
        {true, true, false, false, "record.circle"},
        {true, false, true, false, "ellipsis.circle"},
    };
    // Recording wins when transcribing is set too. The stamp is used only for a dev build with
    // both flags off, while iconName, which takes no dev flag, still answers "waveform" there.
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarLabel::usesStampedIcon(c.dev, c.recording, c.transcribing), c.stamped);
        EXPECT_EQ(MenuBarLabel::iconName(c.recording, c.transcribing), c.symbol);
    }
}

} // namespace

namespace {

TEST(MenuBarLabel, HaloReachesItsRadiusAroundTheInkAndKeepsTheInk)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage ink(41, 41, QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        ink.setPixel(20, 20, qRgba(10, 20, 30, 255));
        ink.setDevicePixelRatio(ratio);
        const QImage out = MenuBarLabel::withHalo(ink, QColor(255, 255, 255), 3).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(out.size(), ink.size());
        EXPECT_EQ(out.devicePixelRatio(), ratio);
        EXPECT_EQ(out.pixel(20, 20), qRgba(10, 20, 30, 255)) << "the ink stays on top";
        // The radius is in points, so 3 becomes 6 pixels at ratio 2. The edge is hard: a pixel
        // offset by (6, 0) must be fully opaque, one offset by (5, 4), about 6.4 away, fully
        // transparent.
        const qreal reach = 3 * ratio;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const qreal distance = std::hypot(x - 20, y - 20);
                if (distance == 0)
                    continue;
                const QRgb p = out.pixel(x, y);
                if (distance <= reach) {
                    ASSERT_EQ(p, qRgba(255, 255, 255, 255)) << x << "," << y;
                } else {
                    ASSERT_EQ(qAlpha(p), 0) << x << "," << y;
                }
            }
        }
    }
}

} // namespace
