#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// Pixels of a GetImage reply (ZPixmap) turned into a QImage, for every true-colour depth
// an X server offers: 24 and 32 bits, deep colour (30 bits), 16 and 15 bits. Pure
// decoding, no X connection, so it can be checked on bytes made by hand.
namespace X11ImageDecoding {

// How the server lays out the pixels of the drawable's depth and visual.
struct PixelLayout {
    int depth = 24;
    int bitsPerPixel = 32;                 // of the pixmap format for `depth`
    int scanlinePad = 32;                  // bits each row is padded to
    bool mostSignificantByteFirst = false; // the server's image byte order
    bool trueColour = true;                // TrueColor visual: the masks say it all
    uint32_t redMask = 0xff0000;
    uint32_t greenMask = 0xff00;
    uint32_t blueMask = 0xff;
};

struct Decoded {
    QImage image;  // Format_RGB32; null on failure
    QString error; // why not, when null
};

// `data` holds `length` bytes, rows from the top. The image is width × height.
Decoded decode(const uint8_t* data, int length, int width, int height, const PixelLayout& layout);

} // namespace X11ImageDecoding
