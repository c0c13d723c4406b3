/*
 * Copies a part of the compositor's layout into an image over a connection made for that one call.
 * capture() picks the output that covers most of the area, asks for a frame of it, waits for the
 * buffer layout offered, lends shared memory of that layout and waits until it is filled. The
 * listeners only note what arrives in plain structs, and capture() tests those while it
 * dispatches. One deadline spans all the waits, and the image returned owns its pixels.
 */
#include "platform/wayland/WaylandScreencopy.h"

#include <QList>

#include "platform/Logging.h"
#include "platform/wayland/WaylandDisplay.h"

#include "wayland-wlr-screencopy-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <memory>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Clock = WaylandDisplay::Clock;

// A frame larger than this is no output's.
constexpr qint64 maxBufferBytes = qint64(512) << 20;

// What the events told of one output. The mode is in the panel's own pixels, before rotation and
// scale.
struct Output {
    wl_output* proxy = nullptr;
    QPoint position;
    QSize mode;
    int scale = 1;
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;

    // Where the output lies in the layout, in logical pixels.
    QRect logical() const
    {
        // The odd transforms are those turned by 90 or 270 degrees, flipped or not, and swap width
        // and height. A 3840x2160 mode with transform 1 and scale 2 becomes 2160x3840, then
        // 1080x1920.
        QSize size = (transform & 1) ? mode.transposed() : mode;
        if (scale > 1)
            size /= scale;
        return QRect(position, size);
    }
};

// Owns the outputs. It keeps pointers because each address is also the listener's data and must
// stay put while the list grows.
struct Outputs {
    QList<Output*> list;
    ~Outputs()
    {
        for (Output* o : list) {
            wl_output_destroy(o->proxy);
            delete o;
        }
    }
};

const wl_output_listener outputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
        auto* o = static_cast<Output*>(data);
        o->position = QPoint(x, y);
        o->transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        // An output may announce several modes; only the one in use tells its size.
        if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<Output*>(data)->mode = QSize(width, height);
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

// The shared-memory formats whose rows Qt reads as they lie, in our byte order.
std::optional<QImage::Format> imageFormat(uint32_t shmFormat)
{
    // wl_shm names formats as little-endian words: XRGB8888 lies in memory as B, G, R, X. Qt's
    // RGB32 and ARGB32 are words in the machine's order, so the two agree only on a little-endian
    // one.
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return std::nullopt;
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_ARGB32;
    // From the low byte up this is R, G, B, X, which is how Qt's RGBX8888 lies in memory.
    case WL_SHM_FORMAT_XBGR8888:
        return QImage::Format_RGBX8888;
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBA8888;
    default:
        return std::nullopt;
    }
}

// The state of one copy, written by the listener. The version must be set before events are
// dispatched, as the buffer event reads it.
struct Frame {
    uint32_t version = 1;
    struct Offer {
        uint32_t format = 0;
        QSize size;
        uint32_t stride = 0;
    };
    std::optional<Offer> offer;
    bool offersDone = false;
    bool yInverted = false;
    bool ready = false;
    bool failed = false;
};

const zwlr_screencopy_frame_v1_listener frameListener = {
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* f = static_cast<Frame*>(data);
        // The first format Qt can read wins and later ones are ignored. If none can be read the
        // offer stays empty, and capture() gives up.
        if (!f->offer && imageFormat(format))
            f->offer = Frame::Offer{format, QSize(int(width), int(height)), stride};
        // Before version 3 the one buffer offered is all there is.
        if (f->version < 3)
            f->offersDone = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<Frame*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<Frame*>(data)->ready = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->offersDone = true; },
};

// A shared-memory buffer the compositor copies into.
class ShmBuffer {
public:
    // Any failure returns early and leaves get() null, which the caller must test. What was made
    // by then is in the members, and the destructor frees just that.
    ShmBuffer(wl_shm* shm, const Frame::Offer& offer)
    {
        m_size = qint64(offer.stride) * offer.size.height();
        // A row needs 4 bytes a pixel, so 1920 pixels need a stride of at least 7680; a shorter
        // one would have the image read past its rows. The size limit also keeps the casts to
        // int32_t below in range.
        if (offer.size.isEmpty() || offer.stride < uint32_t(offer.size.width()) * 4 || m_size > maxBufferBytes)
            return;
        m_fd = memfd_create("zk-screencopy", MFD_CLOEXEC);
        if (m_fd < 0 || ftruncate(m_fd, m_size) != 0)
            return;
        // Shared, so that what the compositor writes through its own mapping of the file shows up
        // here.
        void* memory = mmap(nullptr, size_t(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (memory == MAP_FAILED)
            return;
        m_memory = static_cast<uchar*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(shm, m_fd, int32_t(m_size));
        m_buffer = wl_shm_pool_create_buffer(pool, 0, offer.size.width(), offer.size.height(), int32_t(offer.stride),
                                             offer.format);
        // The buffer keeps the pool's memory alive on the compositor's side, so the pool itself
        // can go at once.
        wl_shm_pool_destroy(pool);
    }
    ~ShmBuffer()
    {
        if (m_buffer)
            wl_buffer_destroy(m_buffer);
        if (m_memory)
            munmap(m_memory, size_t(m_size));
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* get() const { return m_buffer; }
    const uchar* memory() const { return m_memory; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    uchar* m_memory = nullptr;
    wl_buffer* m_buffer = nullptr;
};

// The outputs are bound through a registry of our own: the display's binds one global of
// each interface, and a layout may have several outputs.
Outputs bindOutputs(WaylandDisplay& display, Clock::time_point deadline)
{
    Outputs outputs;
    wl_registry* registry = wl_display_get_registry(display.get());
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            if (qstrcmp(interface, wl_output_interface.name) != 0)
                return;
            auto* o = new Output;
            // Version 2 brings the scale. The name and description events came later, so their
            // handlers stay idle.
            o->proxy = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
            wl_output_add_listener(o->proxy, &outputListener, o);
            static_cast<Outputs*>(data)->list.append(o);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &outputs);
    // The first round trip lists the outputs, the second brings their geometry and mode.
    display.roundtrip(deadline);
    display.roundtrip(deadline);
    // The registry's listener points at the local list, so it goes before the function returns and
    // no later global can reach it.
    wl_registry_destroy(registry);
    return outputs;
}

} // namespace

namespace WaylandScreencopy {

QImage capture(const QByteArray& socket, const QRect& area, std::chrono::milliseconds limit)
{
    if (area.isEmpty())
        return {};
    // The limit covers connecting, listing the outputs and copying together, not each of them.
    const Clock::time_point deadline = Clock::now() + limit;
    std::unique_ptr<WaylandDisplay> display = WaylandDisplay::connect(socket, deadline);
    if (!display)
        return {};
    quint32 version = 0;
    auto* manager =
        static_cast<zwlr_screencopy_manager_v1*>(display->bind(&zwlr_screencopy_manager_v1_interface, 3, &version));
    auto* shm = static_cast<wl_shm*>(display->bind(&wl_shm_interface, 1));
    // The two proxies have no owner that frees them, so each return after this point has to call
    // this first, while the connection still stands.
    const auto release = [&] {
        if (manager)
            zwlr_screencopy_manager_v1_destroy(manager);
        if (shm)
            wl_shm_destroy(shm);
    };
    if (!manager || !shm) {
        release();
        return {};
    }

    // Declared after the display and so destroyed before it, as proxies must go before their
    // connection.
    const Outputs outputs = bindOutputs(*display, deadline);
    const Output* best = nullptr;
    QRect region;
    for (const Output* o : outputs.list) {
        // An area 1000 wide from x = 1500, over two outputs 1920 wide side by side, overlaps them
        // by 420 and 580, so the second is taken. On a tie the first listed stays.
        const QRect overlap = o->logical().intersected(area);
        if (!overlap.isEmpty() &&
            (!best || qint64(overlap.width()) * overlap.height() > qint64(region.width()) * region.height())) {
            best = o;
            region = overlap;
        }
    }
    if (!best) {
        release();
        return {};
    }
    // The request counts from the output's own corner: in the example above x = 1920 becomes 0.
    region.translate(-best->position);

    Frame state;
    state.version = version;
    // The 0 leaves the pointer out of the picture.
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output_region(
        manager, 0, best->proxy, region.x(), region.y(), region.width(), region.height());
    zwlr_screencopy_frame_v1_add_listener(frame, &frameListener, &state);
    QImage out;
    if (display->dispatchUntil(deadline, [&] { return state.offersDone || state.failed; }) && state.offer &&
        !state.failed) {
        ShmBuffer buffer(shm, *state.offer);
        if (buffer.get()) {
            zwlr_screencopy_frame_v1_copy(frame, buffer.get());
            if (display->dispatchUntil(deadline, [&] { return state.ready || state.failed; }) && state.ready) {
                // This image only borrows the buffer's memory, which goes with `buffer`; both
                // mirrored() and copy() give one with its own pixels. The format can be
                // dereferenced because only formats imageFormat() knows become an offer.
                const QImage shown(buffer.memory(), state.offer->size.width(), state.offer->size.height(),
                                   qsizetype(state.offer->stride), *imageFormat(state.offer->format));
                out = state.yInverted ? shown.mirrored(false, true) : shown.copy();
            }
        }
    }
    if (out.isNull())
        qCWarning(lcPlatform, "The compositor gave no copy of the window's pixels");
    zwlr_screencopy_frame_v1_destroy(frame);
    release();
    return out;
}

} // namespace WaylandScreencopy
