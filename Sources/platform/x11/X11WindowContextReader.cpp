/*
 * Answers questions about the active window, the window list, the selected text and window
 * pictures by asking the X server. The calls that need the server follow one path: fix a deadline,
 * open a connection, look up atoms where properties are needed, then pass these to helpers that
 * send requests and wait for replies. Requests that don't depend on each other are often sent
 * together before the first wait, which saves round trips. Failure travels up as an empty optional
 * or a null image. An object keeps just the display name and the limits between calls, so callers
 * hand the window found by one call to the next.
 */
#include "platform/x11/X11WindowContextReader.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include "platform/Logging.h"
#include "platform/x11/X11ImageDecoding.h"
#include "platform/x11/XcbConnection.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = XcbConnection::Clock;
template <typename T> using Reply = XcbConnection::Reply<T>;
using X11PropertyDecoding::Property;
using X11PropertyDecoding::WindowClass;

// A point in time rather than a duration: successive waits against it share one budget instead of
// each getting the full time.
Clock::time_point after(int ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The position in a geometry reply is relative to the parent, which is often a window manager's
// frame, so the origin comes from translating the window's own (0, 0) to the root. A borderless
// window at (4, 24) inside a borderless frame at (100, 50) gives (104, 74); geometry supplies just
// the size.
std::optional<QRectF> frame(XcbConnection& c, xcb_window_t window, Clock::time_point deadline)
{
    const auto geometryCookie = xcb_get_geometry(c.get(), window);
    const auto translateCookie = xcb_translate_coordinates(c.get(), window, c.root(), 0, 0);
    // Both requests are already sent here, so the two waits cost about one round trip.
    const Reply<xcb_get_geometry_reply_t> geometry =
        c.wait<xcb_get_geometry_reply_t>(geometryCookie.sequence, deadline);
    const Reply<xcb_translate_coordinates_reply_t> origin =
        c.wait<xcb_translate_coordinates_reply_t>(translateCookie.sequence, deadline);
    if (!geometry || !origin)
        return std::nullopt;
    return QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// _NET_WM_NAME, else WM_NAME; both asked at once.
std::optional<QString> windowName(XcbConnection& c, xcb_window_t window, xcb_atom_t netWmName, xcb_atom_t utf8,
                                  Clock::time_point deadline)
{
    std::optional<xcb_get_property_cookie_t> netCookie;
    // A query for the atom None would be a protocol error, so the request is left out. The length
    // counts 4-byte units: 1u << 20 allows 4 MiB.
    if (netWmName != XCB_ATOM_NONE)
        netCookie = xcb_get_property(c.get(), 0, window, netWmName, utf8, 0, 1u << 20);
    const auto plainCookie =
        xcb_get_property(c.get(), 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20);
    const std::optional<Property> net = netCookie ? c.propertyReply(*netCookie, deadline) : std::nullopt;
    const std::optional<Property> plain = c.propertyReply(plainCookie, deadline);
    // WM_NAME counts only if the first property is missing or gives no text. If neither can be
    // read the title is empty as an optional, not an empty string.
    if (const std::optional<QString> text = net ? X11PropertyDecoding::text(*net, utf8) : std::nullopt)
        return text;
    if (plain)
        return X11PropertyDecoding::text(*plain, utf8);
    return std::nullopt;
}

// How the server lays out pixels of `depth` in `visual` (0: the root's visual).
X11ImageDecoding::PixelLayout pixelLayout(XcbConnection& c, uint8_t depth, xcb_visualid_t visual)
{
    // The zero depth size and the false colour flag stay as they are if the server lists no
    // matching format or visual, so the decoder gets a defined layout either way.
    X11ImageDecoding::PixelLayout layout;
    layout.depth = depth;
    layout.bitsPerPixel = 0;
    layout.trueColour = false;
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    layout.mostSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // Bits per pixel can differ from the depth: depth 24 is commonly stored in 32 bits. The
    // padding of each row also comes from this table, and both are needed to step through the
    // image data.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            layout.bitsPerPixel = f.data->bits_per_pixel;
            layout.scanlinePad = f.data->scanline_pad;
        }
    }
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        // An image reply carries visual 0 when the drawable is a pixmap; the root's visual then
        // stands in for it.
        const xcb_visualid_t wanted = visual ? visual : s.data->root_visual;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != wanted)
                    continue;
                layout.trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
                layout.redMask = v.data->red_mask;
                layout.greenMask = v.data->green_mask;
                layout.blueMask = v.data->blue_mask;
                return layout;
            }
        }
        // Without a visual the search ends at the first screen. A given visual may belong to a
        // later screen, so the loop goes on for it.
        if (!visual)
            break;
    }
    return layout;
}

// Takes two round trips, because GetImage needs an explicit rectangle and the size must be known
// first. Depth and visual for the decoder come from the image reply itself.
QImage image(XcbConnection& c, xcb_drawable_t drawable, Clock::time_point deadline)
{
    const auto geometryCookie = xcb_get_geometry(c.get(), drawable);
    const Reply<xcb_get_geometry_reply_t> geometry =
        c.wait<xcb_get_geometry_reply_t>(geometryCookie.sequence, deadline);
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return {};
    // GetImage needs a mapped window that lies within the screen. The mask ~0u asks for all
    // planes; without a reply the caller gets a null image.
    const auto cookie =
        xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, geometry->width, geometry->height, ~0u);
    const Reply<xcb_get_image_reply_t> reply = c.wait<xcb_get_image_reply_t>(cookie.sequence, deadline);
    if (!reply)
        return {};
    // Every true-colour depth is read, deep colour and 16 bits as well as 24 and 32.
    const X11ImageDecoding::Decoded decoded =
        X11ImageDecoding::decode(xcb_get_image_data(reply.get()), xcb_get_image_data_length(reply.get()),
                                 geometry->width, geometry->height, pixelLayout(c, reply->depth, reply->visual));
    // The caller sees just a null image, so the decoder's reason is logged here before it is lost.
    if (decoded.image.isNull())
        qCWarning(lcPlatform, "A window image could not be read: %s", qUtf8Printable(decoded.error));
    return decoded.image;
}

// Reads line by line and stops at the first non-empty name, so the rest of the file is not parsed.
// A file that can't be opened and one without a name give the same empty result, which lets the
// caller go on to its next candidate.
std::optional<QString> desktopEntryName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those for desktop actions, have Name keys of their own. Each
            // group header sets the flag anew, so their names are passed over.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The equals sign in the prefix keeps out translated keys such as Name[de]=. The 5 below
        // is the length of this prefix: "Name=Files" gives "Files".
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

// Opens no connection, so a display that can't be reached shows up in the later calls, not here.
X11WindowContextReader::X11WindowContextReader(QByteArray display, Limits limits)
    : m_display(std::move(display)), m_limits(limits)
{
}

// The table is built on the first call and only read afterwards. Its keys must be lower case,
// because the lookup lowers the class first; a key with a capital would never match.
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
        // Mail programs stand for the desktop's mail program, which the e-mail style
        // knows.
        {QStringLiteral("thunderbird"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("thunderbird-esr"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("thunderbird-default"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("evolution"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("org.gnome.evolution"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("geary"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("org.gnome.geary"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("kmail"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("kmail2"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("org.kde.kmail"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("org.kde.kmail2"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("code"), QStringLiteral("com.microsoft.VSCode")},
    };
    // A class without an entry comes back with its own capitals: "Firefox" becomes
    // "org.mozilla.firefox", while "XTerm" stays "XTerm".
    return twins.value(windowClass.toLower(), windowClass);
}

// Tries desktop entries first, then the process name, then the class itself. The result is empty
// only when none of them gives a name.
std::optional<QString> X11WindowContextReader::applicationName(const QString& windowInstance,
                                                               const QString& windowClass, qint64 processIdentifier)
{
    // The XDG base directories as the desktop defines them.
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The user's own folder goes first, so a personal desktop entry wins over a system one with
    // the same file name.
    folders.append((dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome) +
                   QStringLiteral("/applications"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are dropped: "/a::/b" gives "/a/applications" and "/b/applications".
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/applications"));
    // The candidate name is the outer loop, so a match for the class in the last folder beats one
    // for the instance in the first. The exact spelling comes before the lower-case one: class
    // "Firefox" tries Firefox.desktop in each folder, then firefox.desktop.
    for (const QString& stem : {windowClass, windowClass.toLower(), windowInstance, windowInstance.toLower()}) {
        // These strings come from a property the window's program sets. A slash would lead out of
        // the applications folders, and an empty stem would look for a file named just ".desktop".
        if (stem.isEmpty() || stem.contains(u'/') || stem.startsWith(u'.'))
            continue;
        for (const QString& folder : folders) {
            if (std::optional<QString> name = desktopEntryName(folder + u'/' + stem + QStringLiteral(".desktop")))
                return name;
        }
    }
    if (processIdentifier > 0) {
        // The kernel ends this name with a newline, hence the trim, and cuts it to 15 characters,
        // so a long program name arrives shortened.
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
    // The clock starts before the connection is opened, so connecting uses up part of the same
    // time.
    const Clock::time_point deadline = after(m_limits.requestMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok())
        return std::nullopt;
    return readFrontmost(c, internAtoms(c, deadline), deadline);
}

// Asks about the window recorded in `app`, not the one active now, so the title belongs to the
// application the caller already holds even if the focus has moved since.
std::optional<QString> X11WindowContextReader::focusedWindowTitle(const FrontmostApplication& app)
{
    const Clock::time_point deadline = after(m_limits.requestMs);
    XcbConnection c(m_display, deadline);
    // A window id of 0 means that no window was recorded, and there is nothing to ask the server
    // about.
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    const Atoms atoms = internAtoms(c, deadline);
    return windowName(c, app.focusedWindow, atoms.netWmName, atoms.utf8, deadline);
}

std::optional<QRectF> X11WindowContextReader::focusedWindowFrame(const FrontmostApplication& app)
{
    const Clock::time_point deadline = after(m_limits.requestMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    // Geometry needs no atoms, so the round trip for them is left out here.
    return frame(c, app.focusedWindow, deadline);
}

// Shares readSelectedText() with readSelection(), but works on the application the caller passes
// in and has the longer request limit for its deadline.
std::optional<QString> X11WindowContextReader::selectedText(const FrontmostApplication& app)
{
    const Clock::time_point deadline = after(m_limits.requestMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok() || app.focusedWindow == 0)
        return std::nullopt;
    return readSelectedText(c, internAtoms(c, deadline), app, deadline);
}

WindowContextReader::SelectionReads X11WindowContextReader::readSelection()
{
    // One deadline for everything: the snapshot is taken on the main thread as the
    // shortcut goes down, and returns what it has by then.
    const Clock::time_point deadline = after(m_limits.snapshotMs);
    SelectionReads out;
    XcbConnection c(m_display, deadline);
    if (!c.ok())
        return out;
    const Atoms atoms = internAtoms(c, deadline);
    // The application comes first because the later steps need its window id and process id.
    // Without it the title and the text stay unset.
    out.app = readFrontmost(c, atoms, deadline);
    if (!out.app)
        return out;
    // Each result is stored as it arrives, so a selection owner that doesn't answer costs the text
    // but not the application or the title.
    out.title = windowName(c, out.app->focusedWindow, atoms.netWmName, atoms.utf8, deadline);
    out.selectedText = readSelectedText(c, atoms, *out.app, deadline);
    return out;
}

X11WindowContextReader::Atoms X11WindowContextReader::internAtoms(XcbConnection& c, Clock::time_point deadline)
{
    // Names and struct members pair up by position: "ZK_SELECTION" is sixth here, so a[5] becomes
    // selectionTarget. A new atom must go in at the same place in this list, in the initialiser
    // below and in the struct.
    const QList<xcb_atom_t> a = c.atoms({"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "UTF8_STRING", "_NET_WM_NAME",
                                         "_NET_CLIENT_LIST_STACKING", "ZK_SELECTION", "INCR"},
                                        deadline);
    return Atoms{a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
}

// Asks the root which window is active, then that window for its process id and class. The window
// alone is enough for a result; a missing process id or class leaves its fields at their fallback
// values.
std::optional<FrontmostApplication> X11WindowContextReader::readFrontmost(XcbConnection& c, const Atoms& atoms,
                                                                          Clock::time_point deadline)
{
    const std::optional<Property> activeProperty = c.property(c.root(), atoms.activeWindow, XCB_ATOM_WINDOW, deadline);
    const std::optional<uint32_t> active =
        activeProperty ? X11PropertyDecoding::first32(*activeProperty) : std::nullopt;
    // A missing property and the value None both mean that no window is active.
    if (!active || *active == XCB_WINDOW_NONE)
        return std::nullopt;
    std::optional<xcb_get_property_cookie_t> pidCookie;
    // Length 1 is one 4-byte unit, which is exactly one CARDINAL. This request and the one for the
    // class go out before either reply is awaited.
    if (atoms.pid != XCB_ATOM_NONE)
        pidCookie = xcb_get_property(c.get(), 0, *active, atoms.pid, XCB_ATOM_CARDINAL, 0, 1);
    const auto classCookie = xcb_get_property(c.get(), 0, *active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1u << 16);
    const std::optional<Property> pid = pidCookie ? c.propertyReply(*pidCookie, deadline) : std::nullopt;
    const std::optional<Property> classProperty = c.propertyReply(classCookie, deadline);
    FrontmostApplication app;
    app.focusedWindow = *active;
    // 0 stands for an unknown process; applicationName() then skips /proc, and readSelectedText()
    // skips its comparison of process ids.
    app.processIdentifier = pid ? X11PropertyDecoding::first32(*pid).value_or(0) : 0;
    const std::optional<WindowClass> cls =
        classProperty ? X11PropertyDecoding::windowClass(*classProperty) : std::nullopt;
    if (cls)
        app.bundleIdentifier = bundleIdentifierForWindowClass(cls->name);
    // Empty strings are passed when there is no class. applicationName() skips them as file names,
    // so the process name can still be found.
    app.localizedName =
        applicationName(cls ? cls->instance : QString(), cls ? cls->name : QString(), app.processIdentifier);
    return app;
}

// Reading a selection is a conversation with its owner: find the owner, check that it belongs to
// the application, ask it to write the text to a property of a window of ours, wait for its
// notice, then read that property.
std::optional<QString> X11WindowContextReader::readSelectedText(XcbConnection& c, const Atoms& atoms,
                                                                const FrontmostApplication& app,
                                                                Clock::time_point deadline)
{
    if (app.focusedWindow == 0)
        return std::nullopt;
    const auto ownerCookie = xcb_get_selection_owner(c.get(), XCB_ATOM_PRIMARY);
    const Reply<xcb_get_selection_owner_reply_t> owner =
        c.wait<xcb_get_selection_owner_reply_t>(ownerCookie.sequence, deadline);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Only the frontmost client's selection is what the user selected there: the same
    // client (its windows share the resource id base) or the same process.
    const uint32_t mask = c.resourceMask();
    // The bits outside the mask identify the client that created a window. With mask 0x1fffff,
    // windows 0x2a00007 and 0x2a00011 both leave 0x2a00000 and count as the same client.
    bool sameClient = (owner->owner & ~mask) == (app.focusedWindow & ~mask);
    // A program may hold several connections with different id bases, so the process id is the
    // second test. It runs only with a known process id, since 0 would say nothing about the
    // owner.
    if (!sameClient && app.processIdentifier > 0) {
        const std::optional<Property> ownerPid = c.property(owner->owner, atoms.pid, XCB_ATOM_CARDINAL, deadline);
        const std::optional<uint32_t> pid = ownerPid ? X11PropertyDecoding::first32(*ownerPid) : std::nullopt;
        sameClient = pid && qint64(*pid) == app.processIdentifier;
    }
    // The conversion names UTF8_STRING as the wanted type and the other atom as the property for
    // the answer, so it can't be asked for without both.
    if (!sameClient || atoms.utf8 == XCB_ATOM_NONE || atoms.selectionTarget == XCB_ATOM_NONE)
        return std::nullopt;

    // The owner needs a window of ours to write to. This one is never mapped, and the server drops
    // it when the connection closes. An input-only window must have depth 0 and border 0, which
    // the arguments below give.
    const xcb_window_t requestor = xcb_generate_id(c.get());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, c.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(c.get(), requestor, XCB_ATOM_PRIMARY, atoms.utf8, atoms.selectionTarget, XCB_CURRENT_TIME);

    // The owner may be slow, so its answer has a shorter limit of its own, never beyond the
    // caller's deadline. With the default limits, if 200 ms of the 300 ms snapshot are gone, 100
    // ms remain for the owner, not 150.
    const Clock::time_point answerBy = std::min(deadline, after(m_limits.selectionMs));
    const Reply<xcb_generic_event_t> event = c.waitEvent(answerBy, [requestor](xcb_generic_event_t* e) {
        // The top bit marks an event that another client sent, as the selection's owner does.
        // SelectionNotify is 31, which then arrives as 159; without the mask it would not be
        // recognised.
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        return reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == requestor;
    });
    if (!event)
        return std::nullopt;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    // An owner that can't supply the requested type answers with no property.
    if (notify->property == XCB_ATOM_NONE)
        return std::nullopt;
    const std::optional<Property> value =
        c.property(requestor, notify->property, XCB_GET_PROPERTY_TYPE_ANY, deadline, true);
    // A selection too large for one property (INCR) is not what a dictation edits.
    if (!value || value->type == atoms.incr || value->format != 8)
        return std::nullopt;
    // STRING is Latin-1 by convention, so reading it as UTF-8 would spoil accented letters. Other
    // 8-bit types are read as UTF-8.
    if (value->type == XCB_ATOM_STRING)
        return QString::fromLatin1(value->data);
    return QString::fromUtf8(value->data);
}

// Core X has no separate permission for reading the screen, so the answer is simply whether the
// server can be reached.
bool X11WindowContextReader::screenCaptureAllowed()
{
    XcbConnection c(m_display, after(m_limits.requestMs));
    return c.ok();
}

std::optional<QList<WindowListEntry>> X11WindowContextReader::windowList()
{
    const Clock::time_point deadline = after(m_limits.requestMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok())
        return std::nullopt;
    const Atoms atoms = internAtoms(c, deadline);
    QList<xcb_window_t> bottomToTop;
    const std::optional<Property> stacking = c.property(c.root(), atoms.stacking, XCB_ATOM_WINDOW, deadline);
    // A list that can be read is used even if it is empty; the root's children are asked for only
    // when there is no such list.
    if (const std::optional<QList<uint32_t>> ids = stacking ? X11PropertyDecoding::items32(*stacking) : std::nullopt) {
        for (const uint32_t id : *ids)
            bottomToTop.append(id);
    } else {
        // No window manager: the root's children are the top-level windows, bottom first.
        const auto cookie = xcb_query_tree(c.get(), c.root());
        const Reply<xcb_query_tree_reply_t> tree = c.wait<xcb_query_tree_reply_t>(cookie.sequence, deadline);
        if (!tree)
            return std::nullopt;
        // This pointer leads into the reply, so the ids are copied while `tree` still holds it.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            bottomToTop.append(children[i]);
    }

    QList<WindowListEntry> out;
    // The server's order is bottom to top and the result runs front to back: 10, 20, 30 becomes
    // 30, 20, 10.
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        const xcb_window_t window = *it;
        WindowListEntry entry;
        entry.windowNumber = window;
        const auto attributesCookie = xcb_get_window_attributes(c.get(), window);
        std::optional<xcb_get_property_cookie_t> pidCookie;
        if (atoms.pid != XCB_ATOM_NONE)
            pidCookie = xcb_get_property(c.get(), 0, window, atoms.pid, XCB_ATOM_CARDINAL, 0, 1);
        const Reply<xcb_get_window_attributes_reply_t> attributes =
            c.wait<xcb_get_window_attributes_reply_t>(attributesCookie.sequence, deadline);
        // A window may close after the list was read. Its entry is still added, with defaults
        // where no reply came. Viewable means that the window and its ancestors are mapped, not
        // that nothing covers it.
        if (attributes)
            entry.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (const std::optional<Property> pid = pidCookie ? c.propertyReply(*pidCookie, deadline) : std::nullopt) {
            if (const std::optional<uint32_t> value = X11PropertyDecoding::first32(*pid))
                entry.ownerProcessIdentifier = qint64(*value);
        }
        // Each entry gets the same layer, so only the order of the list tells which window is in
        // front.
        entry.layer = 0;
        entry.bounds = frame(c, window, deadline);
        entry.name = windowName(c, window, atoms.netWmName, atoms.utf8, deadline);
        out.append(entry);
    }
    return out;
}

// Takes the X window id that windowList() gives as windowNumber. Pictures have a time limit of
// their own because far more data crosses the connection than for a property.
QImage X11WindowContextReader::windowImage(quint32 windowNumber)
{
    const Clock::time_point deadline = after(m_limits.imageMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok() || windowNumber == 0)
        return {};
    return image(c, windowNumber, deadline);
}

QImage X11WindowContextReader::screenImage()
{
    const Clock::time_point deadline = after(m_limits.imageMs);
    XcbConnection c(m_display, deadline);
    if (!c.ok())
        return {};
    // GetImage on the root includes the visible windows above it, so this gives the screen as
    // shown and not just its background.
    return image(c, c.root(), deadline);
}
