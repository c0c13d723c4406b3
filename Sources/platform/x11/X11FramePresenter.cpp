/*
 * Draws frames with X requests sent straight to the top-level window on Qt's connection. The
 * constructor sets m_connection only if the screen's pixels match QImage's 32-bit layout; without
 * it present() refuses every frame. present() checks window and frame, then copies the pixmap that
 * storedPixmap() finds or uploads, or sends the pixels directly if the frame exceeds the store.
 * The requests may wait in xcb's buffer until flush(). m_stored and m_storedBytes must change
 * together, because eviction relies on the total.
 */
#include "platform/x11/X11FramePresenter.h"

#include "platform/WidgetStacking.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

namespace {

// Asked afresh by the destructor and forgetFrames(), since the pointer cached in m_connection
// would not show that Qt's application has gone.
xcb_connection_t* qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The first screen's root visual, when its pixels are 32-bit words laid out as QImage's
// RGB32 (blue in the low byte) in the byte order of this machine.
const xcb_visualtype_t* rgb32RootVisual(xcb_connection_t* c, const xcb_screen_t* screen, uint8_t* depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // xcb sends the image bytes as they lie in memory, so the server must expect this machine's
    // byte order.
    if (setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return nullptr;
    // Depth 24 says nothing about storage: a server may pack it in 3 bytes. Only 32 bits a pixel
    // with 32-bit padding matches QImage's rows, where 5 pixels take 20 bytes.
    bool wordPixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            wordPixels = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!wordPixels || (screen->root_depth != 24 && screen->root_depth != 32))
        return nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != screen->root_depth)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t* visual = v.data;
            if (visual->visual_id != screen->root_visual)
                continue;
            // The root visual is the one being looked for, so a mismatch here settles the answer.
            if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000 ||
                visual->green_mask != 0x00ff00 || visual->blue_mask != 0x0000ff)
                return nullptr;
            *depth = screen->root_depth;
            return visual;
        }
    }
    return nullptr;
}

} // namespace

X11FramePresenter::X11FramePresenter(qsizetype storeBytes) : m_storeBytes(storeBytes)
{
    xcb_connection_t* c = qtConnection();
    if (!c)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || !rgb32RootVisual(c, screen, &m_depth))
        return;
    m_root = screen->root;
    m_gc = xcb_generate_id(c);
    // No GraphicsExpose/NoExpose events for our drawing: nobody waits for them.
    const uint32_t noExposures = 0;
    xcb_create_gc(c, m_gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The length of a request in 4-byte units, its 24-byte header included.
    m_maxRequestBytes = xcb_get_maximum_request_length(c) * 4;
    // Set last, as the mark that all checks passed. m_gc can be set without it, which is why the
    // destructor goes by m_gc. xcb reports a length of 0 for a broken connection.
    if (m_maxRequestBytes > 0)
        m_connection = c;
}

X11FramePresenter::~X11FramePresenter()
{
    // Once Qt has closed its connection the server has let go of all of it.
    xcb_connection_t* c = m_gc ? qtConnection() : nullptr;
    if (!c)
        return;
    for (const auto& [key, stored] : m_stored)
        xcb_free_pixmap(c, stored.pixmap);
    xcb_free_gc(c, m_gc);
    xcb_flush(c);
}

void X11FramePresenter::forgetFrames()
{
    if (m_stored.empty())
        return;
    // Without a connection the map is still emptied below, as the server frees a closed
    // connection's pixmaps itself.
    xcb_connection_t* c = m_connection ? qtConnection() : nullptr;
    if (c) {
        for (const auto& [key, stored] : m_stored)
            xcb_free_pixmap(c, stored.pixmap);
        xcb_flush(c);
    }
    m_stored.clear();
    m_storedBytes = 0;
}

bool X11FramePresenter::present(QWidget& widget, const QImage& frame, const QPoint& at)
{
    if (!m_connection || frame.isNull() || !widget.isVisible())
        return false;
    QWidget* top = widget.window();
    QWindow* handle = top->windowHandle();
    // A window with alpha may have another depth than the root, and both CopyArea and PutImage
    // need the depths to match.
    if (!handle || !handle->isExposed() || handle->format().hasAlpha())
        return false;
    // The window's ratio is the widget's; QWidget's own asks its screen through every ancestor.
    const qreal dpr = handle->devicePixelRatio();
    // At a fractional ratio a logical position can fall between pixels: x = 3 at 1.5 would be 4.5.
    if (dpr != std::round(dpr) || frame.devicePixelRatio() != dpr)
        return false;
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32)
        return false;
    const QSize logical = (QSizeF(frame.size()) / dpr).toSize();
    // The frame must cover whole logical units. At ratio 2, a width of 101 pixels rounds to 51
    // units, which gives back 102, so the frame is refused.
    if (QSizeF(logical) * dpr != QSizeF(frame.size()))
        return false;
    // Covered or clipped parts (scrolled out of view, under a sibling) are drawn by the
    // window's repaint, which knows them.
    const QRect area(at, logical);
    if (!QRegion(area).subtracted(widget.visibleRegion()).isEmpty() || WidgetStacking::liesUnderASibling(widget, area))
        return false;
    // PutImage carries no stride, so the rows must be packed at 4 bytes a pixel. The pixels and
    // the request header must also fit one request: 100 × 100 pixels need 40000 + 24 bytes.
    if (frame.bytesPerLine() != frame.width() * 4 ||
        uint32_t(frame.sizeInBytes()) + sizeof(xcb_put_image_request_t) > m_maxRequestBytes)
        return false;
    // The target is the top-level's X window, so the position is counted in its pixels: logical
    // (10, 20) at ratio 2 becomes (20, 40).
    const QPoint origin = widget.mapTo(top, area.topLeft()) * int(dpr);
    const auto window = xcb_window_t(handle->winId());
    if (const uint32_t pixmap = storedPixmap(frame))
        xcb_copy_area(m_connection, pixmap, window, m_gc, 0, 0, int16_t(origin.x()), int16_t(origin.y()),
                      uint16_t(frame.width()), uint16_t(frame.height()));
    else
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, uint16_t(frame.width()),
                      uint16_t(frame.height()), int16_t(origin.x()), int16_t(origin.y()), 0, m_depth,
                      uint32_t(frame.sizeInBytes()), frame.constBits());
    m_unsent = true;
    return true;
}

uint32_t X11FramePresenter::storedPixmap(const QImage& frame)
{
    const auto found = m_stored.find(frame.cacheKey());
    if (found != m_stored.end()) {
        // m_shows acts as a clock: the higher the number, the more recent the showing.
        found->second.lastShown = ++m_shows;
        return found->second.pixmap;
    }
    const qsizetype bytes = frame.sizeInBytes();
    // Tested before evicting, or a frame that can never fit would empty the whole store first.
    if (bytes > m_storeBytes)
        return 0;
    // With a store of 8388608 bytes and 8000000 in use, a 400 × 400 frame of 640000 bytes evicts
    // until at most 7748608 remain.
    while (m_storedBytes + bytes > m_storeBytes && !m_stored.empty())
        dropOldestFrame();
    StoredFrame stored{xcb_generate_id(m_connection), bytes, ++m_shows};
    xcb_create_pixmap(m_connection, m_depth, stored.pixmap, m_root, uint16_t(frame.width()), uint16_t(frame.height()));
    // The server handles a connection's requests in order, so the caller's CopyArea finds these
    // pixels in place without waiting for a reply.
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, stored.pixmap, m_gc, uint16_t(frame.width()),
                  uint16_t(frame.height()), 0, 0, 0, m_depth, uint32_t(bytes), frame.constBits());
    m_stored.emplace(frame.cacheKey(), stored);
    m_storedBytes += bytes;
    return stored.pixmap;
}

// Leaves lastShown alone, so asking about a frame does not delay its eviction.
bool X11FramePresenter::holds(const QImage& frame) const
{
    return m_stored.count(frame.cacheKey()) > 0;
}

void X11FramePresenter::dropOldestFrame()
{
    // The map must not be empty, as the result is dereferenced; the eviction loop checks this
    // before each call.
    const auto oldest = std::min_element(m_stored.begin(), m_stored.end(), [](const auto& a, const auto& b) {
        return a.second.lastShown < b.second.lastShown;
    });
    xcb_free_pixmap(m_connection, oldest->second.pixmap);
    m_storedBytes -= oldest->second.bytes;
    m_stored.erase(oldest);
}

void X11FramePresenter::flush()
{
    // Only present() sets m_unsent, and only with a connection, so m_connection is not null past
    // this point.
    if (!m_unsent)
        return;
    m_unsent = false;
    xcb_flush(m_connection);
}
