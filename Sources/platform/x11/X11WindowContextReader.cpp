#include "platform/x11/X11WindowContextReader.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One connection for the length of one call; every answer is awaited with a deadline.
class Connection {
public:
    explicit Connection(const QByteArray& display)
    {
        m_c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &m_screenNumber);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < m_screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            m_screen = it.data;
    }
    ~Connection()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_c && !xcb_connection_has_error(m_c) && m_screen; }
    xcb_connection_t* get() const { return m_c; }
    xcb_window_t root() const { return m_screen->root; }
    uint32_t resourceMask() const { return xcb_get_setup(m_c)->resource_id_mask; }

    // The reply of request `sequence`, or none after `ms` or on an error.
    template <typename T> Reply<T> wait(unsigned sequence, int ms)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
        xcb_flush(m_c);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(m_c, sequence, &reply, &error)) {
                std::free(error);
                return Reply<T>(static_cast<T*>(reply));
            }
            if (!waitReadable(deadline)) {
                xcb_discard_reply(m_c, sequence);
                return nullptr;
            }
        }
    }

    // The next event that `accept` takes, or none after the deadline.
    template <typename Accept> Reply<xcb_generic_event_t> waitEvent(Clock::time_point deadline, Accept accept)
    {
        xcb_flush(m_c);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                Reply<xcb_generic_event_t> owned(event);
                if (accept(owned.get()))
                    return owned;
            }
            if (!waitReadable(deadline))
                return nullptr;
        }
    }

    xcb_atom_t atom(const char* name, int ms)
    {
        const auto cookie = xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name);
        const Reply<xcb_intern_atom_reply_t> reply = wait<xcb_intern_atom_reply_t>(cookie.sequence, ms);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        QByteArray data;
    };
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, int ms, bool remove = false)
    {
        if (name == XCB_ATOM_NONE)
            return std::nullopt;
        // Up to 4 MB: enough for a title, a client list or a selection.
        const auto cookie = xcb_get_property(m_c, remove ? 1 : 0, window, name, type, 0, 1u << 20);
        const Reply<xcb_get_property_reply_t> reply = wait<xcb_get_property_reply_t>(cookie.sequence, ms);
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        Property p;
        p.type = reply->type;
        p.format = reply->format;
        // The value's length is counted in bytes already.
        p.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            xcb_get_property_value_length(reply.get()));
        return p;
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, int ms)
    {
        const std::optional<Property> p = property(window, name, type, ms);
        if (!p || p->format != 32 || p->data.size() < 4)
            return std::nullopt;
        return *reinterpret_cast<const uint32_t*>(p->data.constData());
    }

    std::optional<QRectF> frame(xcb_window_t window, int ms)
    {
        const auto geometryCookie = xcb_get_geometry(m_c, window);
        const auto translateCookie = xcb_translate_coordinates(m_c, window, root(), 0, 0);
        const Reply<xcb_get_geometry_reply_t> geometry = wait<xcb_get_geometry_reply_t>(geometryCookie.sequence, ms);
        const Reply<xcb_translate_coordinates_reply_t> origin =
            wait<xcb_translate_coordinates_reply_t>(translateCookie.sequence, ms);
        if (!geometry || !origin)
            return std::nullopt;
        return QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    std::optional<QString> windowName(xcb_window_t window, int ms)
    {
        const xcb_atom_t utf8 = atom("UTF8_STRING", ms);
        if (const std::optional<Property> p = property(window, atom("_NET_WM_NAME", ms), utf8, ms))
            return QString::fromUtf8(p->data);
        if (const std::optional<Property> p = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, ms)) {
            if (p->type == utf8)
                return QString::fromUtf8(p->data);
            return QString::fromLatin1(p->data);
        }
        return std::nullopt;
    }

    QImage image(xcb_drawable_t drawable, int ms)
    {
        const auto geometryCookie = xcb_get_geometry(m_c, drawable);
        const Reply<xcb_get_geometry_reply_t> geometry = wait<xcb_get_geometry_reply_t>(geometryCookie.sequence, ms);
        if (!geometry || geometry->width == 0 || geometry->height == 0)
            return {};
        const auto cookie =
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, geometry->width, geometry->height, ~0u);
        const Reply<xcb_get_image_reply_t> reply = wait<xcb_get_image_reply_t>(cookie.sequence, ms);
        if (!reply || (reply->depth != 24 && reply->depth != 32))
            return {};
        // 24- and 32-bit visuals travel as 32 bits per pixel, blue first on the wire of a
        // little-endian server: QImage's RGB32.
        const int width = geometry->width;
        const int height = geometry->height;
        const int length = xcb_get_image_data_length(reply.get());
        if (length < width * height * 4)
            return {};
        const int stride = length / height;
        const QImage view(xcb_get_image_data(reply.get()), width, height, stride, QImage::Format_RGB32);
        return view.copy();
    }

private:
    bool waitReadable(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(m_c))
            return false;
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        return ::poll(&fd, 1, int(left)) > 0;
    }

    xcb_connection_t* m_c = nullptr;
    int m_screenNumber = 0;
    xcb_screen_t* m_screen = nullptr;
};

struct WindowClass {
    QString instance;
    QString name;
};

std::optional<WindowClass> windowClass(Connection& c, xcb_window_t window, int ms)
{
    const std::optional<Connection::Property> p = c.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, ms);
    if (!p)
        return std::nullopt;
    const QList<QByteArray> parts = p->data.split('\0');
    WindowClass out;
    out.instance = parts.value(0).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(0));
    out.name = parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString();
    if (out.name.isEmpty())
        out.name = out.instance;
    if (out.name.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> desktopEntryName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Name="))) {
            const QString name = line.mid(5).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return std::nullopt;
}

} // namespace

X11WindowContextReader::X11WindowContextReader() : X11WindowContextReader(QByteArray(), Limits()) {}

X11WindowContextReader::X11WindowContextReader(QByteArray display, Limits limits)
    : m_display(std::move(display)), m_limits(limits)
{
}

QString X11WindowContextReader::bundleIdentifierForWindowClass(const QString& windowClass)
{
    // Programs that the dictation surfaces know by their identifier elsewhere.
    static const QHash<QString, QString> twins{
        {QStringLiteral("slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("telegramdesktop"), QStringLiteral("com.tdesktop.Telegram")},
        {QStringLiteral("telegram-desktop"), QStringLiteral("com.tdesktop.Telegram")},
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("com.tdesktop.Telegram")},
        {QStringLiteral("discord"), QStringLiteral("com.hnc.Discord")},
        {QStringLiteral("signal"), QStringLiteral("org.whispersystems.signal-desktop")},
        {QStringLiteral("zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("microsoft teams - preview"), QStringLiteral("com.microsoft.teams")},
        {QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("thunderbird"), QStringLiteral("org.mozilla.thunderbird")},
        {QStringLiteral("thunderbird-esr"), QStringLiteral("org.mozilla.thunderbird")},
        {QStringLiteral("code"), QStringLiteral("com.microsoft.VSCode")},
    };
    return twins.value(windowClass.toLower(), windowClass);
}

std::optional<QString> X11WindowContextReader::applicationName(const QString& windowInstance,
                                                               const QString& windowClass, qint64 processIdentifier)
{
    // The XDG base directories as the desktop defines them.
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    folders.append((dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome) +
                   QStringLiteral("/applications"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/applications"));
    for (const QString& stem : {windowClass, windowClass.toLower(), windowInstance, windowInstance.toLower()}) {
        if (stem.isEmpty() || stem.contains(u'/') || stem.startsWith(u'.'))
            continue;
        for (const QString& folder : folders) {
            if (std::optional<QString> name = desktopEntryName(folder + u'/' + stem + QStringLiteral(".desktop")))
                return name;
        }
    }
    if (processIdentifier > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(processIdentifier));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    if (!windowClass.isEmpty())
        return windowClass;
    return std::nullopt;
}

std::optional<FrontmostApplication> X11WindowContextReader::frontmostApplication()
{
    Connection c(m_display);
    if (!c.ok())
        return std::nullopt;
    const int ms = m_limits.requestMs;
    const std::optional<uint32_t> active = c.cardinal(c.root(), c.atom("_NET_ACTIVE_WINDOW", ms), XCB_ATOM_WINDOW, ms);
    if (!active || *active == XCB_WINDOW_NONE)
        return std::nullopt;
    FrontmostApplication app;
    app.focusedWindow = *active;
    app.processIdentifier = c.cardinal(*active, c.atom("_NET_WM_PID", ms), XCB_ATOM_CARDINAL, ms).value_or(0);
    const std::optional<WindowClass> cls = windowClass(c, *active, ms);
    if (cls)
        app.bundleIdentifier = bundleIdentifierForWindowClass(cls->name);
    app.localizedName =
        applicationName(cls ? cls->instance : QString(), cls ? cls->name : QString(), app.processIdentifier);
    return app;
}

std::optional<QString> X11WindowContextReader::focusedWindowTitle(const FrontmostApplication& app)
{
    Connection c(m_display);
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    return c.windowName(app.focusedWindow, m_limits.requestMs);
}

std::optional<QRectF> X11WindowContextReader::focusedWindowFrame(const FrontmostApplication& app)
{
    Connection c(m_display);
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    return c.frame(app.focusedWindow, m_limits.requestMs);
}

std::optional<QString> X11WindowContextReader::selectedText(const FrontmostApplication& app)
{
    Connection c(m_display);
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    const int ms = m_limits.requestMs;
    const auto ownerCookie = xcb_get_selection_owner(c.get(), XCB_ATOM_PRIMARY);
    const Reply<xcb_get_selection_owner_reply_t> owner =
        c.wait<xcb_get_selection_owner_reply_t>(ownerCookie.sequence, ms);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Only the frontmost client's selection is what the user selected there: the same
    // client (its windows share the resource id base) or the same process.
    const uint32_t mask = c.resourceMask();
    bool sameClient = (owner->owner & ~mask) == (app.focusedWindow & ~mask);
    if (!sameClient && app.processIdentifier > 0) {
        const std::optional<uint32_t> ownerPid =
            c.cardinal(owner->owner, c.atom("_NET_WM_PID", ms), XCB_ATOM_CARDINAL, ms);
        sameClient = ownerPid && qint64(*ownerPid) == app.processIdentifier;
    }
    if (!sameClient)
        return std::nullopt;

    const xcb_atom_t utf8 = c.atom("UTF8_STRING", ms);
    const xcb_atom_t target = c.atom("ZK_SELECTION", ms);
    const xcb_atom_t incr = c.atom("INCR", ms);
    if (utf8 == XCB_ATOM_NONE || target == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_window_t requestor = xcb_generate_id(c.get());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, c.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(c.get(), requestor, XCB_ATOM_PRIMARY, utf8, target, XCB_CURRENT_TIME);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_limits.selectionMs);
    const Reply<xcb_generic_event_t> event = c.waitEvent(deadline, [requestor](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        return reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == requestor;
    });
    if (!event)
        return std::nullopt;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    if (notify->property == XCB_ATOM_NONE)
        return std::nullopt;
    const std::optional<Connection::Property> value =
        c.property(requestor, notify->property, XCB_GET_PROPERTY_TYPE_ANY, ms, true);
    // A selection too large for one property (INCR) is not what a dictation edits.
    if (!value || value->type == incr || value->format != 8)
        return std::nullopt;
    if (value->type == XCB_ATOM_STRING)
        return QString::fromLatin1(value->data);
    return QString::fromUtf8(value->data);
}

bool X11WindowContextReader::screenCaptureAllowed()
{
    Connection c(m_display);
    return c.ok();
}

std::optional<QList<WindowListEntry>> X11WindowContextReader::windowList()
{
    Connection c(m_display);
    if (!c.ok())
        return std::nullopt;
    const int ms = m_limits.requestMs;
    QList<xcb_window_t> bottomToTop;
    if (const std::optional<Connection::Property> stacking =
            c.property(c.root(), c.atom("_NET_CLIENT_LIST_STACKING", ms), XCB_ATOM_WINDOW, ms);
        stacking && stacking->format == 32) {
        const auto* ids = reinterpret_cast<const uint32_t*>(stacking->data.constData());
        for (qsizetype i = 0; i < stacking->data.size() / 4; ++i)
            bottomToTop.append(ids[i]);
    } else {
        // No window manager: the root's children are the top-level windows, bottom first.
        const auto cookie = xcb_query_tree(c.get(), c.root());
        const Reply<xcb_query_tree_reply_t> tree = c.wait<xcb_query_tree_reply_t>(cookie.sequence, ms);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            bottomToTop.append(children[i]);
    }

    const xcb_atom_t pidAtom = c.atom("_NET_WM_PID", ms);
    QList<WindowListEntry> out;
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        const xcb_window_t window = *it;
        WindowListEntry entry;
        entry.windowNumber = window;
        const auto attributesCookie = xcb_get_window_attributes(c.get(), window);
        const Reply<xcb_get_window_attributes_reply_t> attributes =
            c.wait<xcb_get_window_attributes_reply_t>(attributesCookie.sequence, ms);
        if (attributes)
            entry.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (const std::optional<uint32_t> pid = c.cardinal(window, pidAtom, XCB_ATOM_CARDINAL, ms))
            entry.ownerProcessIdentifier = qint64(*pid);
        entry.layer = 0;
        entry.bounds = c.frame(window, ms);
        entry.name = c.windowName(window, ms);
        out.append(entry);
    }
    return out;
}

QImage X11WindowContextReader::windowImage(quint32 windowNumber)
{
    Connection c(m_display);
    if (!c.ok() || windowNumber == 0)
        return {};
    return c.image(windowNumber, m_limits.imageMs);
}

QImage X11WindowContextReader::screenImage()
{
    Connection c(m_display);
    if (!c.ok())
        return {};
    return c.image(c.root(), m_limits.imageMs);
}
