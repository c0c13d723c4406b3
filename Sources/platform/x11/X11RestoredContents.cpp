#include "platform/x11/X11RestoredContents.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>

#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const QString qtImageFormat = QStringLiteral("application/x-qt-image");
const QString pngFormat = QStringLiteral("image/png");
const QString plainText = QStringLiteral("text/plain");

// A value up to this size goes in one property; a larger one in pieces of it (a request
// of Qt's connection may not exceed 256 kB without BIG-REQUESTS).
constexpr qsizetype pieceBytes = 64 * 1024;
// A transfer in pieces whose requestor has not taken a piece for this long is dropped.
constexpr qint64 staleTransferMs = 10000;
// The longest the main thread waits for the server's answer (atoms, a MULTIPLE list).
constexpr auto serverWait = std::chrono::milliseconds(500);

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reply of a request on Qt's connection, whose own thread reads the socket: looked
// for until the bound, never waited on without one.
template <typename T> T* replyWithin(xcb_connection_t* c, unsigned sequence)
{
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + serverWait;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(error);
            return static_cast<T*>(reply);
        }
        if (std::chrono::steady_clock::now() >= deadline || xcb_connection_has_error(c)) {
            xcb_discard_reply(c, sequence);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QList<xcb_atom_t> internAtoms(xcb_connection_t* c, const QList<QByteArray>& names)
{
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray& name : names)
        cookies.append(xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
    QList<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t& cookie : cookies) {
        xcb_intern_atom_reply_t* reply = replyWithin<xcb_intern_atom_reply_t>(c, cookie.sequence);
        atoms.append(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
        std::free(reply);
    }
    return atoms;
}

bool allVerbatim(const Clipboard::Item& item)
{
    for (const Clipboard::Representation& r : item) {
        if (!r.verbatim)
            return false;
    }
    return !item.isEmpty();
}

} // namespace

X11RestoredContents::X11RestoredContents(const Clipboard::Item& item, QClipboard::Mode mode) : m_item(item)
{
    for (const Clipboard::Representation& r : std::as_const(m_item)) {
        // Qt's in-process image is no bytes to hand to anyone; a PNG brings it back.
        if (!r.verbatim && r.type != qtImageFormat)
            QMimeData::setData(r.type, r.data);
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_c = x11 ? x11->connection() : nullptr;
    // Contents of this process's own, or mixed with them, are Qt's to serve.
    if (!m_c || !allVerbatim(m_item))
        return;
    QList<QByteArray> names = {mode == QClipboard::Selection ? QByteArray("PRIMARY") : QByteArray("CLIPBOARD"),
                               "TARGETS",
                               "TIMESTAMP",
                               "MULTIPLE",
                               "INCR",
                               "ATOM_PAIR"};
    bool image = false;
    for (const Clipboard::Representation& r : std::as_const(m_item)) {
        names.append(r.type.toLatin1());
        image = image || r.type == pngFormat;
    }
    QList<QByteArray> imageNames;
    if (image) {
        for (const QByteArray& format : QImageWriter::supportedMimeTypes()) {
            if (!verbatimData(QString::fromLatin1(format)))
                imageNames.append(format);
        }
    }
    const QList<xcb_atom_t> atoms = internAtoms(m_c, names + imageNames);
    for (const xcb_atom_t atom : atoms) {
        if (atom == XCB_ATOM_NONE) {
            qCWarning(lcPlatform, "The server did not name the restored formats in time; Qt serves them");
            return;
        }
    }
    m_selection = atoms[0];
    m_targets = atoms[1];
    m_timestamp = atoms[2];
    m_multiple = atoms[3];
    m_incr = atoms[4];
    m_atomPair = atoms[5];
    m_formatAtoms = atoms.mid(6, m_item.size());
    m_convertedImageAtoms = atoms.mid(6 + m_item.size());
    m_serving = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11RestoredContents::~X11RestoredContents()
{
    if (m_serving && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

const QByteArray* X11RestoredContents::verbatimData(const QString& name) const
{
    for (const Clipboard::Representation& r : m_item) {
        if (r.verbatim && r.type == name)
            return &r.data;
    }
    return nullptr;
}

QStringList X11RestoredContents::formats() const
{
    QStringList all = QMimeData::formats();
    for (const Clipboard::Representation& r : m_item) {
        if (r.verbatim && r.type.contains(QLatin1Char('/')) && !all.contains(r.type))
            all.append(r.type);
    }
    if (!all.contains(plainText) &&
        (verbatimData(QStringLiteral("UTF8_STRING")) || verbatimData(QStringLiteral("STRING"))))
        all.append(plainText);
    if (all.contains(pngFormat) && !all.contains(qtImageFormat))
        all.append(qtImageFormat);
    return all;
}

QVariant X11RestoredContents::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == qtImageFormat && formats().contains(pngFormat)) {
        // Decoded only when an image format is first asked for, not at the write.
        if (m_image.isNull())
            m_image.loadFromData(retrieveData(pngFormat, QMetaType::fromType<QByteArray>()).toByteArray(), "PNG");
        return m_image;
    }
    if (const QByteArray* data = verbatimData(mimeType))
        return *data;
    if (mimeType == plainText && !QMimeData::formats().contains(plainText)) {
        if (const QByteArray* utf8 = verbatimData(QStringLiteral("UTF8_STRING")))
            return QString::fromUtf8(*utf8);
        if (const QByteArray* latin1 = verbatimData(QStringLiteral("STRING")))
            return QString::fromLatin1(*latin1);
    }
    return QMimeData::retrieveData(mimeType, type);
}

bool X11RestoredContents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_serving || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (p->state == XCB_PROPERTY_DELETE)
            sendNextPiece(p->window, p->atom);
        return false;
    }
    if (type != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    // While this object lives it is what Qt holds for the selection: Qt drops it when the
    // selection is written anew or taken by another program.
    if (request->selection != m_selection || request->target == m_timestamp)
        return false;
    // Another image format, converted by Qt from the PNG.
    if (m_convertedImageAtoms.contains(request->target))
        return false;
    handleRequest(*request);
    return true;
}

void X11RestoredContents::handleRequest(const xcb_selection_request_event_t& request)
{
    // An old requestor names no property: the target is the property then.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    bool answered = false;
    if (request.target == m_targets) {
        // The owner's list again (its TIMESTAMP and MULTIPLE where it listed them).
        QList<xcb_atom_t> list = {m_targets};
        list += m_formatAtoms;
        list += m_convertedImageAtoms;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(list.size()), list.constData());
        answered = true;
    } else if (request.target == m_multiple) {
        answered = request.property != XCB_ATOM_NONE && convertMultiple(request.requestor, request.property);
    } else {
        answered = convert(request.requestor, request.target, property);
    }
    notify(request, answered ? property : xcb_atom_t(XCB_ATOM_NONE));
    xcb_flush(m_c);
}

bool X11RestoredContents::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    const qsizetype index = m_formatAtoms.indexOf(target);
    if (index < 0 || target == m_timestamp || target == m_multiple || target == m_targets)
        return false;
    const QByteArray& data = m_item.at(index).data;
    if (data.size() <= pieceBytes) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, target, 8, uint32_t(data.size()),
                            data.constData());
        return true;
    }
    // In pieces: the requestor deletes the INCR property, then each piece in turn.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_c, requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(data.size());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, m_incr, 32, 1, &size);
    const qint64 now = nowMs();
    m_transfers.remove_if([&](const Transfer& t) {
        return (t.requestor == requestor && t.property == property) || now - t.lastMoveMs > staleTransferMs;
    });
    m_transfers.push_back({requestor, property, target, data, 0, now});
    return true;
}

bool X11RestoredContents::convertMultiple(xcb_window_t requestor, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(m_c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = replyWithin<xcb_get_property_reply_t>(m_c, cookie.sequence);
    if (!reply)
        return false;
    QList<xcb_atom_t> pairs;
    if (reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        pairs = QList<xcb_atom_t>(atoms, atoms + count);
    }
    const xcb_atom_t type = reply->type;
    std::free(reply);
    if (pairs.isEmpty() || pairs.size() % 2 != 0)
        return false;
    // Each pair a target and the property for it; one that cannot be given is answered None.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const bool given = pairs[i + 1] != XCB_ATOM_NONE && pairs[i] != m_multiple &&
                           (pairs[i] == m_targets ? false : convert(requestor, pairs[i], pairs[i + 1]));
        if (!given)
            pairs[i + 1] = XCB_ATOM_NONE;
    }
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, type == XCB_ATOM_NONE ? m_atomPair : type, 32,
                        uint32_t(pairs.size()), pairs.constData());
    return true;
}

void X11RestoredContents::sendNextPiece(xcb_window_t requestor, xcb_atom_t property)
{
    for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
        if (it->requestor != requestor || it->property != property)
            continue;
        const qsizetype n = std::min(pieceBytes, it->data.size() - it->sent);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, uint32_t(n),
                            it->data.constData() + it->sent);
        it->sent += n;
        it->lastMoveMs = nowMs();
        // The empty piece that ends the transfer has gone out.
        if (n == 0)
            m_transfers.erase(it);
        xcb_flush(m_c);
        return;
    }
}

void X11RestoredContents::notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = property;
    xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
}
