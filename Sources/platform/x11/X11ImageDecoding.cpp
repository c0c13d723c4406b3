/*
 * Turns raw image rows into an RGB32 QImage that owns its pixels, or into an error text. decode()
 * checks size and layout first, then lets Qt convert the layouts that qtFormat() recognises. For
 * the others it assembles each pixel with readPixel() and scales its colours with channel().
 */
#include "platform/x11/X11ImageDecoding.h"

#include <QtEndian>

#include <bit>
#include <limits>

namespace X11ImageDecoding {

namespace {

// The channel under `mask` of `pixel`, scaled to 0...255.
int channel(uint32_t pixel, uint32_t mask)
{
    // An empty mask would lead to a division by zero below.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t value = (pixel & mask) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a full mask gets its maximum directly.
    const uint32_t maximum = (bits >= 32) ? 0xffffffffu : ((1u << bits) - 1);
    // Adding half the maximum rounds to nearest: 32 in a 6-bit channel gives (8160 + 31) / 63 =
    // 130. The 64-bit product leaves room for wide masks.
    return int((uint64_t(value) * 255 + maximum / 2) / maximum);
}

uint32_t readPixel(const uint8_t* p, int bytes, bool msbFirst)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t byte = p[i];
        // The bytes 0x12 0x34 become 0x1234 with the most significant byte first, and 0x3412
        // otherwise.
        value |= msbFirst ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return value;
}

// A layout Qt has a format for, in the host's byte order; Format_Invalid otherwise.
QImage::Format qtFormat(const PixelLayout& l)
{
    // Qt reads these formats as words in host order, so data in the other order has to go through
    // the per-pixel loop.
    const bool hostOrder = l.mostSignificantByteFirst == (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    if (!hostOrder)
        return QImage::Format_Invalid;
    const auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
        return l.redMask == r && l.greenMask == g && l.blueMask == b;
    };
    if (l.bitsPerPixel == 32 && masks(0xff0000, 0xff00, 0xff))
        return QImage::Format_RGB32;
    if (l.bitsPerPixel == 32 && masks(0x3ff00000, 0xffc00, 0x3ff))
        return QImage::Format_RGB30;
    if (l.bitsPerPixel == 32 && masks(0x3ff, 0xffc00, 0x3ff00000))
        return QImage::Format_BGR30;
    if (l.bitsPerPixel == 16 && masks(0xf800, 0x7e0, 0x1f))
        return QImage::Format_RGB16;
    if (l.bitsPerPixel == 16 && masks(0x7c00, 0x3e0, 0x1f))
        return QImage::Format_RGB555;
    return QImage::Format_Invalid;
}

} // namespace

Decoded decode(const uint8_t* data, int length, int width, int height, const PixelLayout& l)
{
    if (width <= 0 || height <= 0 || !data)
        return {{}, QStringLiteral("the image is empty")};
    if (!l.trueColour)
        return {{},
                QStringLiteral("the screen's depth of %1 bits uses a colour map, which is not supported").arg(l.depth)};
    const bool bppKnown = l.bitsPerPixel == 8 || l.bitsPerPixel == 16 || l.bitsPerPixel == 24 || l.bitsPerPixel == 32;
    // A pad of whole bytes keeps the stride a whole number of bytes, which the row offsets below
    // rely on.
    if (!bppKnown || l.scanlinePad <= 0 || l.scanlinePad % 8 != 0 || (l.redMask | l.greenMask | l.blueMask) == 0)
        return {{},
                QStringLiteral("the pixel format of depth %1 (%2 bits a pixel) is not supported")
                    .arg(l.depth)
                    .arg(l.bitsPerPixel)};
    const qint64 rowBits = qint64(width) * l.bitsPerPixel;
    // Rounds the row up to the pad: 5 pixels of 24 bits are 120 bits, padded to 128, so the stride
    // is 16 bytes.
    const qint64 stride = (rowBits + l.scanlinePad - 1) / l.scanlinePad * l.scanlinePad / 8;
    // The second test is needed because the stride is passed to QImage as an int.
    if (stride * height > length || stride > std::numeric_limits<int>::max())
        return {{}, QStringLiteral("the image data is shorter than its size")};

    if (const QImage::Format format = qtFormat(l); format != QImage::Format_Invalid) {
        const QImage view(data, width, height, int(stride), format);
        // Deep colour and 16 bits become the 8-bit channels the rest of the app uses; a
        // copy in every case, the reply's buffer is freed after this.
        QImage out = format == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
        if (out.isNull())
            return {{}, QStringLiteral("out of memory for the image")};
        return {out, {}};
    }

    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        return {{}, QStringLiteral("out of memory for the image")};
    const int bytes = l.bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        // Stepping by the stride skips the padding at the end of each row.
        const uint8_t* row = data + stride * y;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = readPixel(row + x * bytes, bytes, l.mostSignificantByteFirst);
            line[x] = qRgb(channel(pixel, l.redMask), channel(pixel, l.greenMask), channel(pixel, l.blueMask));
        }
    }
    return {out, {}};
}

} // namespace X11ImageDecoding
