#include "platform/x11/X11SelectionReader.h"

#include "platform/x11/XcbConnection.h"

#include <QHash>

namespace X11SelectionReader {

namespace {

using Clock = XcbConnection::Clock;
template <typename T> using Reply = XcbConnection::Reply<T>;

// One format asked for: the target atom, the property it arrives in, and what came.
struct Wanted {
    QString mime;
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    bool latin1 = false; // STRING: Latin-1, handed on as UTF-8 text
    bool done = false;
    bool late = false; // answered, but its value did not come in time
    bool incremental = false;
    QByteArray data;
};

// The whole of a property, deleted once read; none when it is gone or late.
std::optional<X11PropertyDecoding::Property> takeProperty(XcbConnection& c, xcb_window_t window, xcb_atom_t property,
                                                          Clock::time_point deadline)
{
    X11PropertyDecoding::Property whole;
    uint32_t offset = 0;
    for (;;) {
        // 16 MB a round; delete only takes effect with the last piece.
        const auto cookie = xcb_get_property(c.get(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 22);
        std::optional<X11PropertyDecoding::Property> piece = c.propertyReply(cookie, deadline);
        if (!piece)
            return offset == 0 ? std::nullopt : std::optional(whole);
        if (offset == 0) {
            whole.type = piece->type;
            whole.format = piece->format;
        }
        whole.data += piece->data;
        if (piece->bytesAfter == 0 || piece->data.isEmpty())
            return whole;
        offset += uint32_t(piece->data.size() / 4);
    }
}

// The atoms one read needs.
struct Atoms {
    xcb_atom_t selection = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, incr = XCB_ATOM_NONE, utf8 = XCB_ATOM_NONE,
               timestamp = XCB_ATOM_NONE, targetsProperty = XCB_ATOM_NONE, timestampProperty = XCB_ATOM_NONE;
    bool ok() const
    {
        return selection != XCB_ATOM_NONE && targets != XCB_ATOM_NONE && targetsProperty != XCB_ATOM_NONE &&
               timestampProperty != XCB_ATOM_NONE;
    }
};

Atoms atomsFor(XcbConnection& c, const QByteArray& selection, Clock::time_point deadline)
{
    const QList<xcb_atom_t> a = c.atoms(
        {selection, "TARGETS", "INCR", "UTF8_STRING", "TIMESTAMP", "ZK_SNAPSHOT_TARGETS", "ZK_SNAPSHOT_TIMESTAMP"},
        deadline);
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
}

xcb_window_t makeRequestor(XcbConnection& c)
{
    const xcb_window_t requestor = xcb_generate_id(c.get());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, c.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return requestor;
}

bool isNotifyFor(xcb_generic_event_t* e, xcb_window_t requestor, xcb_atom_t target)
{
    if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
        return false;
    const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
    return n->requestor == requestor && n->target == target;
}

uint32_t timestampFrom(XcbConnection& c, xcb_window_t requestor, const xcb_selection_notify_event_t* notify,
                       Clock::time_point deadline)
{
    if (notify->property == XCB_ATOM_NONE)
        return 0;
    const std::optional<X11PropertyDecoding::Property> value = takeProperty(c, requestor, notify->property, deadline);
    const std::optional<QList<uint32_t>> items = value ? X11PropertyDecoding::items32(*value) : std::nullopt;
    return items && !items->isEmpty() ? items->first() : 0;
}

// The owner's window and the time it took the selection (a round trip to the owner).
std::optional<Owner> ownerOf(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor, Clock::time_point deadline)
{
    const auto cookie = xcb_get_selection_owner(c.get(), atoms.selection);
    const Reply<xcb_get_selection_owner_reply_t> reply =
        c.wait<xcb_get_selection_owner_reply_t>(cookie.sequence, deadline);
    if (!reply)
        return std::nullopt;
    Owner owner{reply->owner, 0};
    if (owner.window == XCB_WINDOW_NONE || atoms.timestamp == XCB_ATOM_NONE)
        return owner;
    xcb_convert_selection(c.get(), requestor, atoms.selection, atoms.timestamp, atoms.timestampProperty,
                          XCB_CURRENT_TIME);
    const Reply<xcb_generic_event_t> event =
        c.waitEvent(deadline, [&](xcb_generic_event_t* e) { return isNotifyFor(e, requestor, atoms.timestamp); });
    if (event)
        owner.timestamp =
            timestampFrom(c, requestor, reinterpret_cast<const xcb_selection_notify_event_t*>(event.get()), deadline);
    return owner;
}

Result readOnce(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor, Clock::time_point deadline)
{
    Result result;
    const std::optional<Owner> before = ownerOf(c, atoms, requestor, deadline);
    if (!before || before->window == XCB_WINDOW_NONE)
        return result;
    result.owned = true;
    result.owner = *before;

    xcb_convert_selection(c.get(), requestor, atoms.selection, atoms.targets, atoms.targetsProperty, XCB_CURRENT_TIME);
    const Reply<xcb_generic_event_t> listedEvent =
        c.waitEvent(deadline, [&](xcb_generic_event_t* e) { return isNotifyFor(e, requestor, atoms.targets); });
    if (!listedEvent)
        return result;
    const auto* listedNotify = reinterpret_cast<const xcb_selection_notify_event_t*>(listedEvent.get());
    if (listedNotify->property == XCB_ATOM_NONE)
        return result;
    const std::optional<X11PropertyDecoding::Property> list =
        takeProperty(c, requestor, listedNotify->property, deadline);
    const std::optional<QList<uint32_t>> offered = list ? X11PropertyDecoding::items32(*list) : std::nullopt;
    if (!offered)
        return result;
    result.listed = true;

    // The formats by name, as Qt names them: the string targets are "text/plain", every
    // target that looks like a MIME type keeps its name, the protocol's own go.
    QList<xcb_get_atom_name_cookie_t> nameCookies;
    for (const uint32_t atom : *offered)
        nameCookies.append(xcb_get_atom_name(c.get(), atom));
    QList<Wanted> candidates;
    for (qsizetype i = 0; i < offered->size(); ++i) {
        const Reply<xcb_get_atom_name_reply_t> name =
            c.wait<xcb_get_atom_name_reply_t>(nameCookies[i].sequence, deadline);
        if (!name)
            continue;
        const QByteArray atomName(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        Wanted w;
        w.target = offered->at(i);
        if (w.target == atoms.utf8) {
            w.mime = QStringLiteral("text/plain");
        } else if (w.target == XCB_ATOM_STRING) {
            w.mime = QStringLiteral("text/plain");
            w.latin1 = true;
        } else if (atomName.contains('/')) {
            w.mime = QString::fromLatin1(atomName);
        } else {
            continue;
        }
        candidates.append(w);
    }
    QStringList offeredNames;
    for (const Wanted& w : std::as_const(candidates))
        offeredNames.append(w.mime);
    QList<Wanted> wanted;
    QHash<QString, qsizetype> byMime;
    std::optional<Wanted> latin1Text;
    for (const Wanted& w : std::as_const(candidates)) {
        if (!worthReading(w.mime, offeredNames))
            continue;
        if (w.latin1) {
            latin1Text = w;
            continue;
        }
        if (byMime.contains(w.mime))
            continue;
        byMime.insert(w.mime, wanted.size());
        wanted.append(w);
    }
    if (latin1Text && !byMime.contains(QStringLiteral("text/plain"))) {
        byMime.insert(latin1Text->mime, wanted.size());
        wanted.append(*latin1Text);
    }

    // Every format asked for at once, each into a property of its own.
    QList<QByteArray> propertyNames;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        propertyNames.append("ZK_SNAPSHOT_" + QByteArray::number(i));
    const QList<xcb_atom_t> properties = c.atoms(propertyNames, deadline);
    QHash<xcb_atom_t, qsizetype> byProperty;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        wanted[i].property = properties[i];
        if (properties[i] == XCB_ATOM_NONE) {
            wanted[i].done = true;
            wanted[i].late = true;
            continue;
        }
        byProperty.insert(properties[i], i);
        xcb_convert_selection(c.get(), requestor, atoms.selection, wanted[i].target, properties[i], XCB_CURRENT_TIME);
    }

    const auto pending = [&] {
        for (const Wanted& w : wanted) {
            if (!w.done)
                return true;
        }
        return false;
    };
    while (pending()) {
        const Reply<xcb_generic_event_t> event = c.waitEvent(deadline, [&](xcb_generic_event_t* e) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_SELECTION_NOTIFY)
                return reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == requestor;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return p->window == requestor && p->state == XCB_PROPERTY_NEW_VALUE;
            }
            return false;
        });
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            // A refusal names no property; the request's own property tells which it was.
            qsizetype index = -1;
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (!wanted[i].done && !wanted[i].incremental && wanted[i].target == n->target)
                    index = i;
            }
            if (index < 0)
                continue;
            Wanted& w = wanted[index];
            if (n->property == XCB_ATOM_NONE) {
                w.done = true; // refused: not part of the contents
                continue;
            }
            const std::optional<X11PropertyDecoding::Property> value = takeProperty(c, requestor, w.property, deadline);
            if (!value) {
                // Answered, but the value did not come in time: as late as no answer.
                w.done = true;
                w.late = true;
                continue;
            }
            if (value->type == atoms.incr) {
                // Sent in pieces: each one arrives as a new value of the property.
                w.incremental = true;
                continue;
            }
            w.data = value->data;
            w.done = true;
            result.item.append({w.mime, w.latin1 ? QString::fromLatin1(w.data).toUtf8() : w.data});
        } else {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            const auto it = byProperty.constFind(p->atom);
            if (it == byProperty.constEnd() || !wanted[*it].incremental || wanted[*it].done)
                continue;
            Wanted& w = wanted[*it];
            const std::optional<X11PropertyDecoding::Property> piece = takeProperty(c, requestor, w.property, deadline);
            if (!piece)
                continue;
            if (piece->data.isEmpty()) {
                w.done = true;
                result.item.append({w.mime, w.latin1 ? QString::fromLatin1(w.data).toUtf8() : w.data});
            } else {
                w.data += piece->data;
            }
        }
    }
    // In the owner's order.
    Clipboard::Item ordered;
    for (const Wanted& w : wanted) {
        if (!w.done || w.late) {
            result.late.append(w.mime);
            continue;
        }
        for (const Clipboard::Representation& r : std::as_const(result.item)) {
            if (r.type == w.mime) {
                if (!r.data.isEmpty())
                    ordered.append(r);
                break;
            }
        }
    }
    result.item = ordered;

    // Conversions name no time, so only the owner afterwards tells whether another
    // program took the selection meanwhile.
    // An owner that no longer answers in time tells nothing either way.
    const std::optional<Owner> after = ownerOf(c, atoms, requestor, deadline);
    result.changed = after && !after->sameAs(*before);
    return result;
}

} // namespace

bool worthReading(const QString& format, const QStringList& offered)
{
    // Qt's in-process image, meaningless as bytes to any other program.
    if (format == QLatin1String("application/x-qt-image"))
        return false;
    // One lossless image stands for all of them.
    if (format.startsWith(QLatin1String("image/")) && format != QLatin1String("image/png"))
        return !offered.contains(QStringLiteral("image/png"));
    return true;
}

Result read(const QByteArray& display, const QByteArray& selection, int deadlineMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    Result result;
    XcbConnection c(display, deadline);
    if (!c.ok())
        return result;
    const Atoms atoms = atomsFor(c, selection, deadline);
    if (!atoms.ok())
        return result;
    const xcb_window_t requestor = makeRequestor(c);
    // Another program that copies during the read: the new contents are the ones to keep.
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = readOnce(c, atoms, requestor, deadline);
        if (!result.changed || Clock::now() >= deadline)
            break;
    }
    xcb_destroy_window(c.get(), requestor);
    xcb_flush(c.get());
    return result;
}

Owner currentOwner(const QByteArray& display, const QByteArray& selection, int deadlineMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    XcbConnection c(display, deadline);
    if (!c.ok())
        return {};
    const Atoms atoms = atomsFor(c, selection, deadline);
    if (!atoms.ok())
        return {};
    const xcb_window_t requestor = makeRequestor(c);
    const std::optional<Owner> owner = ownerOf(c, atoms, requestor, deadline);
    xcb_destroy_window(c.get(), requestor);
    xcb_flush(c.get());
    return owner.value_or(Owner{});
}

} // namespace X11SelectionReader
