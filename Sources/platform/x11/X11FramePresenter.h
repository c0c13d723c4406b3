#pragma once

#include "platform/FramePresenter.h"

#include <QtGlobal>

#include <cstdint>
#include <unordered_map>

struct xcb_connection_t;

// Frames drawn into the X window of the widget's top-level window, on the connection Qt
// draws with, so that they land in order with its own drawing. Only for windows of the
// screen's own 24-bit true-colour visual, at a whole pixel ratio, where the frame's
// rectangle is visible in full.
//
// An animation cycles through a few dozen prepared frames, so each frame is kept on the
// server: the first showing uploads it into a pixmap, every later one is a CopyArea of a
// few bytes. Sending the same pixels again on every showing cost more than the rest of
// the frame. Frames are told apart by QImage::cacheKey(), which changes with the pixels.
class X11FramePresenter : public FramePresenter {
public:
    // The pixmaps kept on the server hold at most this many bytes; the frames shown
    // longest ago make room for new ones.
    static constexpr qsizetype defaultStoreBytes = 8 * 1024 * 1024;
    explicit X11FramePresenter(qsizetype storeBytes = defaultStoreBytes);
    ~X11FramePresenter() override;
    bool present(QWidget& widget, const QImage& frame, const QPoint& at) override;
    void flush() override;
    void forgetFrames() override;
    // What the server holds for it now.
    qsizetype storedBytes() const { return m_storedBytes; }
    int storedFrames() const { return int(m_stored.size()); }
    bool holds(const QImage& frame) const;

private:
    struct StoredFrame {
        uint32_t pixmap = 0;
        qsizetype bytes = 0;
        quint64 lastShown = 0;
    };
    // The server's pixmap holding `frame`, uploaded now if it holds none yet; 0 when the
    // frame is larger than the whole store.
    uint32_t storedPixmap(const QImage& frame);
    void dropOldestFrame();

    // Qt's connection, looked up once: the lookup costs more than a small frame. None
    // where frames cannot be shown this way.
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
    uint32_t m_maxRequestBytes = 0;
    bool m_unsent = false;
    qsizetype m_storeBytes;
    qsizetype m_storedBytes = 0;
    quint64 m_shows = 0;
    std::unordered_map<qint64, StoredFrame> m_stored; // QImage::cacheKey() → its pixmap
};
