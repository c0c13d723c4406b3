#include "platform/x11/X11SelectionReader.h"

#include "platform/Logging.h"
#include "platform/x11/XcbConnection.h"

#include <QHash>
#include <QSet>

#include <xcb/res.h>

#include <cstdio>
#include <cstring>

namespace X11SelectionReader {

namespace {

using Clock = XcbConnection::Clock;
template <typename T> using Reply = XcbConnection::Reply<T>;

// One format asked for: the target atom, the property it arrives in, and what came.
struct Wanted {
    QString mime;
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    bool done = false;
    bool late = false; // answered, but its value did not come in time
    bool incremental = false;
    bool malformed = false; // a piece came in another type or format than asked for
    bool tooLarge = false;  // past the read's size limit: given up
    bool protocol = false;  // TIMESTAMP or MULTIPLE: listed, not read
    QByteArray data;
};

// What reading a property gave: its whole value; none when it is gone, late or larger than
// the room left (then `tooLarge`, and the property is deleted all the same).
struct Taken {
    std::optional<X11PropertyDecoding::Property> value;
    bool tooLarge = false;
};

// The whole of a property, deleted once read, when it fits into `room` bytes.
Taken takeProperty(XcbConnection& c, xcb_window_t window, xcb_atom_t property, Clock::time_point deadline,
                   qint64 room)
{
    X11PropertyDecoding::Property whole;
    uint32_t offset = 0;
    for (;;) {
        // 16 MB a round; delete only takes effect with the last piece.
        const auto cookie = xcb_get_property(c.get(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 22);
        std::optional<X11PropertyDecoding::Property> piece = c.propertyReply(cookie, deadline);
        if (!piece)
            return {}; // a value cut short is no value
        if (offset == 0) {
            whole.type = piece->type;
            whole.format = piece->format;
            // The first answer tells the whole size: what does not fit is not fetched.
            if (qint64(piece->data.size()) + qint64(piece->bytesAfter) > room) {
                xcb_delete_property(c.get(), window, property);
                xcb_flush(c.get());
                return {std::nullopt, true};
            }
        }
        whole.data += piece->data;
        if (piece->bytesAfter == 0 || piece->data.isEmpty())
            return {std::move(whole), false};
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

// The owner's process on this machine, when the server tells it (X-Resource): whether it
// is at work, converting what was asked of it, as /proc shows. An owner that is stopped or
// sleeps without using the processor has stopped answering.
class OwnerProcess {
public:
    OwnerProcess() = default;
    OwnerProcess(XcbConnection& c, xcb_window_t owner, Clock::time_point deadline)
    {
        // An extension request the server does not know would close the connection.
        const char name[] = "X-Resource";
        const auto query = xcb_query_extension(c.get(), std::strlen(name), name);
        const Reply<xcb_query_extension_reply_t> present = c.wait<xcb_query_extension_reply_t>(query.sequence, deadline);
        if (!present || !present->present)
            return;
        xcb_res_client_id_spec_t spec{owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const auto cookie = xcb_res_query_client_ids(c.get(), 1, &spec);
        const Reply<xcb_res_query_client_ids_reply_t> reply =
            c.wait<xcb_res_query_client_ids_reply_t>(cookie.sequence, deadline);
        if (!reply)
            return;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                m_pid = int(*xcb_res_client_id_value_value(it.data));
        }
    }
    bool known() const { return m_pid > 0; }
    // Runnable, in the disk's wait, or it has used processor time since the last look.
    bool atWork()
    {
        if (!known())
            return false;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", m_pid);
        std::FILE* file = std::fopen(path, "re");
        if (!file)
            return false;
        char buffer[1024];
        const size_t size = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        buffer[size] = 0;
        // The name in parentheses may hold anything; the fields follow its last ')'.
        const char* rest = std::strrchr(buffer, ')');
        char state = 0;
        unsigned long long user = 0, system = 0;
        if (!rest || std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user,
                                 &system) != 3)
            return false;
        const unsigned long long ticks = user + system;
        const bool worked = ticks > m_ticks && m_ticks != 0;
        m_ticks = ticks;
        return state == 'R' || state == 'D' || worked;
    }

private:
    int m_pid = 0;
    unsigned long long m_ticks = 0;
};

bool isNewValueOf(xcb_generic_event_t* e, xcb_window_t requestor, xcb_atom_t property)
{
    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
    return p->window == requestor && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
}

// The whole answer a conversion left in `property`: a transfer in pieces is followed to its
// end, and abandoned (its property deleted, which the owner waits for) when the deadline
// comes first. None when it is absent, late or its pieces disagree.
std::optional<X11PropertyDecoding::Property> receive(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor,
                                                     xcb_atom_t property, Clock::time_point deadline,
                                                     Progress* progress)
{
    std::optional<X11PropertyDecoding::Property> value =
        takeProperty(c, requestor, property, deadline, maxReadBytes).value;
    if (!value || value->type != atoms.incr)
        return value;
    X11PropertyDecoding::Property whole;
    bool first = true, agrees = true;
    for (;;) {
        const Reply<xcb_generic_event_t> event =
            c.waitEvent(deadline, [&](xcb_generic_event_t* e) { return isNewValueOf(e, requestor, property); });
        if (!event) {
            xcb_delete_property(c.get(), requestor, property);
            xcb_flush(c.get());
            return std::nullopt;
        }
        if (progress)
            progress->sawLife();
        const Taken taken = takeProperty(c, requestor, property, deadline, maxReadBytes - whole.data.size());
        if (taken.tooLarge) {
            // An owner that would send without end: given up, its property deleted.
            qCInfo(lcPlatform, "An answer in pieces went past %lld bytes; given up", qlonglong(maxReadBytes));
            return std::nullopt;
        }
        const std::optional<X11PropertyDecoding::Property>& piece = taken.value;
        if (!piece)
            continue; // the notice of a value already taken
        if (piece->data.isEmpty()) {
            if (!agrees)
                return std::nullopt;
            return whole;
        }
        if (first) {
            whole.type = piece->type;
            whole.format = piece->format;
            first = false;
        }
        agrees = agrees && piece->type == whole.type && piece->format == whole.format;
        whole.data += piece->data;
    }
}

// Asks for one target and takes its answer whole; none when refused or late.
std::optional<X11PropertyDecoding::Property> convert(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor,
                                                     xcb_atom_t target, xcb_atom_t property,
                                                     Clock::time_point deadline, Progress* progress)
{
    xcb_convert_selection(c.get(), requestor, atoms.selection, target, property, XCB_CURRENT_TIME);
    const Reply<xcb_generic_event_t> event =
        c.waitEvent(deadline, [&](xcb_generic_event_t* e) { return isNotifyFor(e, requestor, target); });
    if (!event)
        return std::nullopt;
    if (progress)
        progress->sawLife();
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
        return std::nullopt;
    return receive(c, atoms, requestor, property, deadline, progress);
}

// The owner's window (the server's answer alone).
std::optional<Owner> ownerWindow(XcbConnection& c, const Atoms& atoms, Clock::time_point deadline)
{
    const auto cookie = xcb_get_selection_owner(c.get(), atoms.selection);
    const Reply<xcb_get_selection_owner_reply_t> reply =
        c.wait<xcb_get_selection_owner_reply_t>(cookie.sequence, deadline);
    if (!reply)
        return std::nullopt;
    return Owner{reply->owner, 0};
}

// The time the owner took the selection, from its TIMESTAMP target: an INTEGER of 32 bits.
// Anything else it sends (some owners answer every target with their data) tells nothing.
uint32_t timestampOf(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor, Clock::time_point deadline,
                     Progress* progress)
{
    if (atoms.timestamp == XCB_ATOM_NONE)
        return 0;
    const std::optional<X11PropertyDecoding::Property> value =
        convert(c, atoms, requestor, atoms.timestamp, atoms.timestampProperty, deadline, progress);
    if (!value || (value->type != XCB_ATOM_INTEGER && value->type != XCB_ATOM_CARDINAL))
        return 0;
    return X11PropertyDecoding::first32(*value).value_or(0);
}

// The owner's window and, when asked (only of an owner that lists TIMESTAMP), the time it
// took the selection.
std::optional<Owner> ownerOf(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor, Clock::time_point deadline,
                             bool askTimestamp, Progress* progress)
{
    std::optional<Owner> owner = ownerWindow(c, atoms, deadline);
    if (owner && owner->window != XCB_WINDOW_NONE && askTimestamp)
        owner->timestamp = timestampOf(c, atoms, requestor, deadline, progress);
    return owner;
}

// A value fit to be kept for the format asked: bytes (format 8) of a text type for the
// text targets, of any type but the protocol's own for the others.
bool fits(const Wanted& w, const X11PropertyDecoding::Property& value, const Atoms& atoms)
{
    if (value.format != 8 || value.type == XCB_ATOM_NONE || value.type == atoms.incr)
        return false;
    if (w.target == atoms.utf8)
        return value.type == atoms.utf8;
    if (w.target == XCB_ATOM_STRING)
        return value.type == XCB_ATOM_STRING;
    return value.type != XCB_ATOM_ATOM && value.type != XCB_ATOM_INTEGER && value.type != XCB_ATOM_CARDINAL &&
           value.type != XCB_ATOM_WINDOW && value.type != atoms.targets;
}

Result readOnce(XcbConnection& c, const Atoms& atoms, xcb_window_t requestor, Clock::time_point deadline,
                Progress* progress, std::optional<OwnerProcess>& process)
{
    Result result;
    std::optional<Owner> before = ownerWindow(c, atoms, deadline);
    if (!before || before->window == XCB_WINDOW_NONE)
        return result;
    result.owned = true;
    if (progress && (!process || !process->known()))
        process.emplace(c, before->window, deadline);

    // The list comes first: only an owner that lists TIMESTAMP is asked for it.
    const std::optional<X11PropertyDecoding::Property> list =
        convert(c, atoms, requestor, atoms.targets, atoms.targetsProperty, deadline, progress);
    const bool isList = list && (list->type == XCB_ATOM_ATOM || list->type == atoms.targets);
    const std::optional<QList<uint32_t>> offered = isList ? X11PropertyDecoding::items32(*list) : std::nullopt;
    if (!offered) {
        if (list)
            qCInfo(lcPlatform, "The owner answered TARGETS with something else than a list of atoms");
        result.owner = *before;
        return result;
    }
    result.listed = true;
    if (progress)
        progress->setListed();
    const bool listsTimestamp = atoms.timestamp != XCB_ATOM_NONE && offered->contains(atoms.timestamp);
    if (listsTimestamp)
        before->timestamp = timestampOf(c, atoms, requestor, deadline, progress);
    result.owner = *before;

    // The formats by the owner's own names: the text targets UTF8_STRING and STRING and
    // every target that looks like a MIME type; the protocol's own go, and so do TEXT and
    // COMPOUND_TEXT, whose answers come in whichever encoding the owner picks.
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
        // TIMESTAMP and MULTIPLE are no formats, but what the owner listed is listed again.
        w.protocol = (atoms.timestamp != XCB_ATOM_NONE && w.target == atoms.timestamp) || atomName == "MULTIPLE";
        if (!w.protocol && w.target != atoms.utf8 && w.target != XCB_ATOM_STRING && !atomName.contains('/'))
            continue;
        w.mime = QString::fromLatin1(atomName);
        candidates.append(w);
    }
    QStringList offeredNames;
    for (const Wanted& w : std::as_const(candidates))
        offeredNames.append(w.mime);
    QList<Wanted> wanted;
    QSet<QString> named;
    for (const Wanted& w : std::as_const(candidates)) {
        if (!worthReading(w.mime, offeredNames) || named.contains(w.mime))
            continue;
        named.insert(w.mime);
        wanted.append(w);
    }
    QList<Wanted> listedOnly;
    for (qsizetype i = 0; i < wanted.size();) {
        if (wanted[i].protocol)
            listedOnly.append(wanted.takeAt(i));
        else
            ++i;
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

    // What the kept values and the transfers under way hold, across every format.
    qint64 held = 0;
    const auto giveUp = [&](Wanted& w) {
        held -= w.data.size();
        w.data.clear();
        w.done = true;
        w.tooLarge = true;
        qCInfo(lcPlatform, "%s went past the read's limit of %lld bytes; left out", qUtf8Printable(w.mime),
               qlonglong(maxReadBytes));
    };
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
        if (progress)
            progress->sawLife();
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
            const Taken taken = takeProperty(c, requestor, w.property, deadline, maxReadBytes - held);
            if (taken.tooLarge) {
                giveUp(w);
                continue;
            }
            const std::optional<X11PropertyDecoding::Property>& value = taken.value;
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
            w.done = true;
            if (!fits(w, *value, atoms)) {
                qCInfo(lcPlatform, "The owner answered %s with another type or format; left out",
                       qUtf8Printable(w.mime));
                continue;
            }
            w.data = value->data;
            held += w.data.size();
            result.item.append({w.mime, w.data, true});
        } else {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            const auto it = byProperty.constFind(p->atom);
            if (it == byProperty.constEnd() || !wanted[*it].incremental || wanted[*it].done)
                continue;
            Wanted& w = wanted[*it];
            const Taken taken = takeProperty(c, requestor, w.property, deadline, maxReadBytes - held);
            if (taken.tooLarge) {
                // Its property is deleted; the pieces the owner sends after are not looked at.
                giveUp(w);
                continue;
            }
            const std::optional<X11PropertyDecoding::Property>& piece = taken.value;
            if (!piece)
                continue;
            if (piece->data.isEmpty()) {
                w.done = true;
                if (w.malformed)
                    qCInfo(lcPlatform, "The owner sent %s in pieces of another type or format; left out",
                           qUtf8Printable(w.mime));
                else
                    result.item.append({w.mime, w.data, true});
            } else {
                // Taken to the end all the same: the owner waits for each piece to be read.
                w.malformed = w.malformed || !fits(w, *piece, atoms);
                w.data += piece->data;
                held += piece->data.size();
            }
        }
    }
    // A transfer still in pieces (or about to be) is abandoned: its property deleted, which
    // the owner waits for before it goes on.
    for (const Wanted& w : std::as_const(wanted)) {
        if (!w.done && w.property != XCB_ATOM_NONE)
            xcb_delete_property(c.get(), requestor, w.property);
    }
    xcb_flush(c.get());
    // In the owner's order.
    Clipboard::Item ordered;
    for (const Wanted& w : std::as_const(listedOnly))
        ordered.append({w.mime, QByteArray(), true});
    const qsizetype listedOnlyCount = ordered.size();
    for (const Wanted& w : wanted) {
        if (w.tooLarge) {
            result.tooLarge.append(w.mime);
            continue;
        }
        if (!w.done || w.late) {
            result.late.append(w.mime);
            continue;
        }
        // An empty value is a value: the owner offers the format with nothing in it.
        for (const Clipboard::Representation& r : std::as_const(result.item)) {
            if (r.type == w.mime) {
                ordered.append(r);
                break;
            }
        }
    }
    // Nothing but the protocol's names is nothing kept.
    if (ordered.size() == listedOnlyCount)
        ordered.clear();
    result.item = ordered;

    // Conversions name no time, so only the owner afterwards tells whether another
    // program took the selection meanwhile.
    // An owner that no longer answers in time tells nothing either way.
    const std::optional<Owner> after = ownerOf(c, atoms, requestor, deadline, listsTimestamp, progress);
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

Result read(const QByteArray& display, const QByteArray& selection, int deadlineMs, Progress* progress)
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
    // While nothing arrives, the owner's process tells whether it is still at work, and a
    // cancelled read ends.
    std::optional<OwnerProcess> process;
    if (progress) {
        c.watchWaits(
            [&] {
                if (progress->cancelled())
                    return false;
                // Without its process to look at (a client of another machine), an owner
                // that listed its formats is taken to be converting them.
                const bool unknown = !process || !process->known();
                if (unknown ? progress->listed() : process->atWork())
                    progress->sawLife();
                else
                    progress->sawNone();
                return true;
            },
            std::chrono::milliseconds(40));
    }
    // Another program that copies during the read: the new contents are the ones to keep.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (progress && progress->cancelled())
            break;
        result = readOnce(c, atoms, requestor, deadline, progress, process);
        process.reset();
        if (!result.changed || Clock::now() >= deadline)
            break;
    }
    xcb_destroy_window(c.get(), requestor);
    xcb_flush(c.get());
    return result;
}

bool readAheadHolds(const Result& ahead, const Result& later)
{
    if (ahead.changed || later.changed || !ahead.owned || !later.owned || ahead.owner.window == XCB_WINDOW_NONE)
        return false;
    // The same window copies anew under a new TIMESTAMP; one that did not come cannot vouch.
    return later.owner.window == ahead.owner.window &&
           (ahead.owner.timestamp == 0 || later.owner.timestamp == ahead.owner.timestamp);
}

Owner currentOwner(const QByteArray& display, const QByteArray& selection, int deadlineMs, bool askTimestamp)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    XcbConnection c(display, deadline);
    if (!c.ok())
        return {};
    const Atoms atoms = atomsFor(c, selection, deadline);
    if (!atoms.ok())
        return {};
    const xcb_window_t requestor = makeRequestor(c);
    const std::optional<Owner> owner = ownerOf(c, atoms, requestor, deadline, askTimestamp, nullptr);
    xcb_destroy_window(c.get(), requestor);
    xcb_flush(c.get());
    return owner.value_or(Owner{});
}

} // namespace X11SelectionReader
