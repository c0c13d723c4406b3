#include "context/WindowScreenshot.h"
#include "platform/x11/X11ImageDecoding.h"
#include "platform/x11/X11WindowContextReader.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstring>

using X11ImageDecoding::PixelLayout;

namespace {

// The bytes of one pixel of `colour` in `layout`, as the server would send them.
QByteArray encodePixel(QRgb colour, const PixelLayout& layout)
{
    const auto place = [](int value, uint32_t mask) -> uint32_t {
        if (!mask)
            return 0;
        const int shift = std::countr_zero(mask);
        const uint32_t maximum = mask >> shift;
        return (uint32_t((value * maximum + 127) / 255) << shift) & mask;
    };
    const uint32_t pixel = place(qRed(colour), layout.redMask) | place(qGreen(colour), layout.greenMask) |
                           place(qBlue(colour), layout.blueMask);
    const int bytes = layout.bitsPerPixel / 8;
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        const int shift = layout.mostSignificantByteFirst ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = char((pixel >> shift) & 0xff);
    }
    return out;
}

// A 3 × 2 image of distinct colours, rows padded as `layout` says.
QByteArray encodeImage(const QList<QRgb>& colours, int width, const PixelLayout& layout)
{
    const int rowBytes =
        (width * layout.bitsPerPixel + layout.scanlinePad - 1) / layout.scanlinePad * layout.scanlinePad / 8;
    QByteArray data;
    for (int y = 0; y < colours.size() / width; ++y) {
        QByteArray row;
        for (int x = 0; x < width; ++x)
            row += encodePixel(colours[y * width + x], layout);
        row.append(rowBytes - row.size(), char(0x5a)); // padding is not pixels
        data += row;
    }
    return data;
}

} // namespace

TEST(X11ImageDecoding, EveryTrueColourLayoutDecodesToItsColours)
{
    const QList<QRgb> colours{qRgb(255, 0, 0),    qRgb(0, 255, 0),     qRgb(0, 0, 255),
                              qRgb(32, 144, 128), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    const struct Case {
        const char* name;
        PixelLayout layout;
        int tolerance; // what the channel's bits can tell apart
    } cases[] = {
        {"24 bits", {24, 32, 32, false, true, 0xff0000, 0xff00, 0xff}, 0},
        {"32 bits", {32, 32, 32, false, true, 0xff0000, 0xff00, 0xff}, 0},
        {"deep colour, red high", {30, 32, 32, false, true, 0x3ff00000, 0xffc00, 0x3ff}, 1},
        {"deep colour, blue high", {30, 32, 32, false, true, 0x3ff, 0xffc00, 0x3ff00000}, 1},
        {"16 bits", {16, 16, 32, false, true, 0xf800, 0x7e0, 0x1f}, 5},
        {"15 bits", {15, 16, 32, false, true, 0x7c00, 0x3e0, 0x1f}, 5},
        {"24 bits from a big-endian server", {24, 32, 32, true, true, 0xff0000, 0xff00, 0xff}, 0},
        {"16 bits from a big-endian server", {16, 16, 32, true, true, 0xf800, 0x7e0, 0x1f}, 5},
        {"24 bits packed in three bytes", {24, 24, 8, false, true, 0xff0000, 0xff00, 0xff}, 0},
        {"12 bits in 16", {12, 16, 32, false, true, 0xf00, 0xf0, 0xf}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = encodeImage(colours, 3, c.layout);
        const X11ImageDecoding::Decoded decoded = X11ImageDecoding::decode(
            reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()), 3, 2, c.layout);
        ASSERT_FALSE(decoded.image.isNull()) << decoded.error.toStdString();
        EXPECT_EQ(decoded.image.format(), QImage::Format_RGB32);
        ASSERT_EQ(decoded.image.size(), QSize(3, 2));
        for (int i = 0; i < colours.size(); ++i) {
            const QRgb got = decoded.image.pixel(i % 3, i / 3);
            EXPECT_NEAR(qRed(got), qRed(colours[i]), c.tolerance) << i;
            EXPECT_NEAR(qGreen(got), qGreen(colours[i]), c.tolerance) << i;
            EXPECT_NEAR(qBlue(got), qBlue(colours[i]), c.tolerance) << i;
        }
    }
}

TEST(X11ImageDecoding, WhatCannotBeDecodedSaysWhy)
{
    const QByteArray data(64, '\0');
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const PixelLayout colourMap{8, 8, 32, false, false, 0, 0, 0};
    const PixelLayout odd{4, 4, 32, false, true, 0x8, 0x4, 0x2};
    const PixelLayout plain;
    const struct {
        const char* name;
        PixelLayout layout;
        int width, height, length;
        const char* says;
    } cases[] = {
        {"a colour-mapped screen", colourMap, 2, 2, 64, "colour map"},
        {"four bits a pixel", odd, 2, 2, 64, "not supported"},
        {"fewer bytes than the size needs", plain, 4, 4, 63, "shorter"},
        {"no pixels at all", plain, 0, 4, 64, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const X11ImageDecoding::Decoded decoded =
            X11ImageDecoding::decode(bytes, c.length, c.width, c.height, c.layout);
        EXPECT_TRUE(decoded.image.isNull());
        EXPECT_TRUE(decoded.error.contains(QLatin1String(c.says))) << decoded.error.toStdString();
        EXPECT_FALSE(decoded.error.contains(QLatin1String("permission"), Qt::CaseInsensitive));
    }
}

namespace {

// An X server of its own at the given depth, for as long as the object lives. One
// connection stays open all along: the server resets (and drops every window) when its
// last client leaves, and the windows of the test are made on that connection.
class PrivateXvfb {
public:
    explicit PrivateXvfb(int depth)
        : m_server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("400x300x%1").arg(depth)}),
          m_keeper(m_server.connection())
    {
    }
    QString display() const { return m_server.display(); }
    QString log() { return m_server.log(); }

    // The root window's depth, as the server reports it.
    int rootDepth() const { return m_keeper ? xcb_setup_roots_iterator(xcb_get_setup(m_keeper)).data->root_depth : 0; }

    // A window of one colour at (x, y), drawn through its background pixel in the
    // screen's own pixel format.
    quint32 solidWindow(QRect frame, QRgb colour)
    {
        xcb_connection_t* c = m_keeper;
        if (!c)
            return 0;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // Ask the server for the colour's pixel: it knows the screen's masks (or its map).
        xcb_alloc_color_reply_t* pixel =
            xcb_alloc_color_reply(c,
                                  xcb_alloc_color(c, screen->default_colormap, uint16_t(qRed(colour) * 257),
                                                  uint16_t(qGreen(colour) * 257), uint16_t(qBlue(colour) * 257)),
                                  nullptr);
        if (!pixel)
            return 0;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {pixel->pixel, 1};
        free(pixel);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(frame.x()), int16_t(frame.y()),
                          uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return window;
    }

private:
    PrivateXServer m_server;
    xcb_connection_t* m_keeper = nullptr;
};

} // namespace

// Deep-colour and 16-bit screens give window and screen images as 24-bit ones do: the
// pixels are converted, and the screenshot of a context goes through.
TEST(X11ScreenDepth, WindowAndScreenImagesAtEveryTrueColourDepth)
{
    const QRgb teal = qRgb(0x20, 0x90, 0x80);
    const QRgb cream = qRgb(0xf0, 0xe0, 0xc0);
    for (const int depth : {16, 30, 15, 24}) {
        SCOPED_TRACE(depth);
        PrivateXvfb server(depth);
        ASSERT_FALSE(server.display().isEmpty())
            << "Xvfb did not start at depth " << depth << ": " << server.log().toStdString();
        ASSERT_EQ(server.rootDepth(), depth);
        const quint32 backdrop = server.solidWindow(QRect(0, 0, 400, 300), cream);
        const quint32 window = server.solidWindow(QRect(50, 40, 120, 80), teal);
        ASSERT_NE(backdrop, 0u);
        ASSERT_NE(window, 0u);

        X11WindowContextReader reader(server.display().toLatin1(), X11WindowContextReader::Limits());
        ASSERT_TRUE(reader.screenCaptureAllowed());
        const int tolerance = depth < 24 ? 8 : 1;
        const auto expectColour = [tolerance](QRgb got, QRgb want) {
            EXPECT_NEAR(qRed(got), qRed(want), tolerance);
            EXPECT_NEAR(qGreen(got), qGreen(want), tolerance);
            EXPECT_NEAR(qBlue(got), qBlue(want), tolerance);
        };
        const QImage own = reader.windowImage(window);
        ASSERT_EQ(own.size(), QSize(120, 80));
        expectColour(own.pixel(60, 40), teal);

        const QImage screen = reader.screenImage();
        ASSERT_EQ(screen.size(), QSize(400, 300));
        expectColour(screen.pixel(10, 10), cream);
        expectColour(screen.pixel(100, 70), teal);
    }
}

// A colour-mapped screen cannot be converted: the capture fails with a text that names
// no permission, so an edit-mode command does not end with the permission alert.
TEST(X11ScreenDepth, AColourMappedScreenFailsWithoutAPermissionText)
{
    PrivateXvfb server(8);
    ASSERT_FALSE(server.display().isEmpty()) << server.log().toStdString();
    ASSERT_NE(server.solidWindow(QRect(0, 0, 400, 300), qRgb(200, 0, 0)), 0u);
    X11WindowContextReader reader(server.display().toLatin1(), X11WindowContextReader::Limits());
    EXPECT_TRUE(reader.screenImage().isNull());

    FrontmostApplication app;
    app.processIdentifier = 1;
    const WindowScreenshot::Result result = WindowScreenshot::capture(reader, app, std::nullopt, {});
    EXPECT_FALSE(result.dataURL);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, WindowScreenshot::screenImageError);
    EXPECT_FALSE(result.error->contains(QLatin1String("permission"), Qt::CaseInsensitive));
}
