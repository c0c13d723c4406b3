/*
 * Reads, sets and follows the clipboard and the primary selection through the compositor's
 * data-control protocol. connect() picks one of two protocols and makes the device, whose events
 * reach the object through static callbacks. Each selection has a Side with its current offer, the
 * offer's formats, our own source and the counters that tell the echo of our write from another
 * program's change. write() replaces the source and sends a sync whose answer ends the wait for
 * echoes. receive() asks an offer's owner to write into pipes, and sourceSend() serves those who
 * read from us.
 */
#include "platform/wayland/WaylandDataControl.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDataControlPipes.h"
#include "platform/wayland/WaylandDisplay.h"

#include <wayland-client.h>
#include <wayland-ext-data-control-v1-client-protocol.h>
#include <wayland-wlr-data-control-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Both protocols have the same requests and events in the same order: one implementation
// speaks either, through the proxies and the opcodes they share.
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
// If the generated headers ever disagreed, the build would stop here instead of a request going
// out under the wrong opcode.
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY == EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION == EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION == EXT_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION);
static_assert(ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY == EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_SOURCE_V1_OFFER == EXT_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY == EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE == EXT_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(ZWLR_DATA_CONTROL_OFFER_V1_DESTROY == EXT_DATA_CONTROL_OFFER_V1_DESTROY);

// What differs between the two protocols at run time; the code after connect() needs no other
// distinction.
struct WaylandDataControl::Protocol {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    quint32 version; // the highest we speak
};

// Contents we offer. Its address is the user data of the proxy's listener, so it must stay in
// place while the proxy lives; m_sources therefore holds it by pointer.
struct WaylandDataControl::Source {
    WaylandDataControl* owner = nullptr;
    wl_proxy* proxy = nullptr;
    Clipboard::Item item;
};

// A wl_display.sync sent right after a write. The field write keeps the Side's write count of that
// moment, from which syncDone() works out how many later writes may still be echoed.
struct WaylandDataControl::Sync {
    WaylandDataControl* owner = nullptr;
    wl_callback* callback = nullptr;
    Selection selection = Selection::clipboard;
    quint64 write = 0;
};

namespace {

// Caps the time write() may block while flushing, even when the caller's deadline is further off.
const WaylandDataControl::Clock::duration flushBound = std::chrono::milliseconds(100);

// Listeners in the shape of the generated ones, on untyped proxies.
struct DeviceListener {
    // libwayland picks the function by the event's opcode, so the members must stay in the order
    // of the protocol's events. The first argument is the listener's user data, the second the
    // proxy the event came on.
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
    void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
};
struct OfferListener {
    void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, int32_t);
    void (*cancelled)(void*, wl_proxy*);
};

// Sends the destroying request and frees the client's proxy in one call. Null is let through, so
// the destructor can also clean up an object connect() gave up halfway.
void destroyProxy(wl_proxy* proxy, uint32_t opcode)
{
    if (proxy)
        wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

void destroyOffer(wl_proxy* offer)
{
    destroyProxy(offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
}

// A name another program gave: printable ASCII of a sane length, or nothing.
bool saneTypeName(const char* type)
{
    if (!type)
        return false;
    const size_t length = std::strlen(type);
    if (length == 0 || length > size_t(WaylandDataControl::maxTypeLength))
        return false;
    // Spaces pass, tabs and control characters do not. A byte above 0x7f fails whether char is
    // signed (negative, so below 0x20) or not. What passes is plain ASCII and survives the Latin-1
    // conversions in offerType() and receive() unchanged.
    return std::all_of(type, type + length, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

} // namespace

std::unique_ptr<WaylandDataControl> WaylandDataControl::connect(const QByteArray& socket, Clock::time_point deadline,
                                                                bool watch)
{
    // Static because m_protocol goes on pointing to one of the two after connect() returns.
    static const Protocol ext{&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
                              &ext_data_control_source_v1_interface, 1};
    static const Protocol wlr{&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
                              &zwlr_data_control_source_v1_interface, 2};
    std::unique_ptr<WaylandDisplay> display = WaylandDisplay::connect(socket, deadline);
    if (!display)
        return nullptr;
    const Protocol* protocol = nullptr;
    // The first match wins, so a compositor that offers both protocols is spoken to through ext.
    for (const Protocol* p : {&ext, &wlr}) {
        if (display->global(p->manager->name)) {
            protocol = p;
            break;
        }
    }
    if (!protocol || !display->global("wl_seat"))
        return nullptr;
    std::unique_ptr<WaylandDataControl> control(new WaylandDataControl(std::move(display)));
    WaylandDataControl& c = *control;
    c.m_protocol = protocol;
    // The seat is only passed on as an argument of the request below, so version 1 is enough.
    c.m_seat = static_cast<wl_proxy*>(c.m_display->bind(&wl_seat_interface, 1));
    c.m_manager = static_cast<wl_proxy*>(c.m_display->bind(protocol->manager, protocol->version));
    if (!c.m_seat || !c.m_manager)
        return nullptr;
    // The null holds the place of the new object's id, which libwayland fills in; the seat is the
    // request's real argument.
    c.m_device = wl_proxy_marshal_flags(c.m_manager, ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE, protocol->device,
                                        wl_proxy_get_version(c.m_manager), 0, nullptr, c.m_seat);
    static const DeviceListener deviceListener{&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    // The listener is set before the round trip, which would otherwise deliver the first
    // selections to nobody. The object's own address is the user data, so it must not move.
    wl_proxy_add_listener(c.m_device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&deviceListener)),
                          &c);
    // The device is told the current selections as it is made.
    if (!c.m_display->roundtrip(deadline) || !c.ok())
        return nullptr;
    // Connected only now: a connection lost during the handshake shows as the null result alone.
    QObject::connect(c.m_display.get(), &WaylandDisplay::lost, &c, &WaylandDataControl::noteLost);
    if (watch)
        c.m_display->watchFromEventLoop();
    return control;
}

WaylandDataControl::WaylandDataControl(std::unique_ptr<WaylandDisplay> display) : m_display(std::move(display)) {}

WaylandDataControl::~WaylandDataControl()
{
    // What is being sent is sent to its end or its bound; the objects go with the connection.
    for (auto& source : m_sources)
        destroyProxy(source->proxy, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
    // A callback has no request to destroy it, so only the client's side is freed. After that its
    // listener can no longer be called with a Sync that is gone.
    for (auto& sync : m_syncs)
        wl_callback_destroy(sync->callback);
    // Offers that were announced but have not become a selection yet.
    for (auto it = m_newOffers.constBegin(); it != m_newOffers.constEnd(); ++it)
        destroyOffer(it.key());
    destroyOffer(m_clipboard.offer);
    destroyOffer(m_primary.offer);
    destroyProxy(m_device, ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
    destroyProxy(m_manager, ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
    if (m_seat)
        wl_proxy_destroy(m_seat);
}

QByteArray WaylandDataControl::protocolName() const
{
    return m_protocol ? QByteArray(m_protocol->manager->name) : QByteArray();
}

bool WaylandDataControl::ok() const
{
    // The connection can be sound while the device is not: once the compositor has sent finished,
    // the device is of no more use.
    return m_display->ok() && !m_finished;
}

bool WaylandDataControl::sync(Clock::time_point deadline)
{
    // Asked again at the end because the finished event may arrive during the round trip.
    return ok() && m_display->roundtrip(deadline) && ok();
}

QList<WaylandDataControl::Asked> WaylandDataControl::receive(Selection selection, const QStringList& types,
                                                             Clock::time_point deadline)
{
    QList<Asked> asked;
    wl_proxy* offer = side(selection).offer;
    // An empty list means that nothing was asked. Otherwise there is one entry for each type, in
    // the order given, with -1 where no pipe could be made; the other read ends stay open for the
    // caller.
    if (!offer || !ok())
        return asked;
    for (const QString& type : types) {
        int readEnd = -1, writeEnd = -1;
        if (!WaylandDataControlPipes::makePipe(readEnd, writeEnd)) {
            // Asked for nothing: it stays out, named as late.
            qCWarning(lcPlatform, "No pipe for reading %s from the clipboard's owner", qUtf8Printable(type));
            asked.append({type, -1});
            continue;
        }
        // The request carries a copy of the write end: ours closes now, so that the read
        // ends when the owner closes its own.
        wl_proxy_marshal_flags(offer, ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr, wl_proxy_get_version(offer), 0,
                               type.toLatin1().constData(), writeEnd);
        ::close(writeEnd);
        asked.append({type, readEnd});
    }
    // Requests may sit in the connection's buffer; this sends them before anyone starts waiting on
    // the pipes.
    m_display->flush(deadline);
    return asked;
}

Clipboard::Item WaylandDataControl::ownItem(Selection selection) const
{
    // Empty when the selection is not ours: nothing written yet, cleared by an empty item, or
    // taken by another program.
    const Source* source = side(selection).source;
    return source ? source->item : Clipboard::Item{};
}

bool WaylandDataControl::write(Selection selection, const Clipboard::Item& item, Clock::time_point deadline)
{
    if (!ok()) {
        qCWarning(lcPlatform, "The compositor's data-control connection is gone; nothing written");
        return false;
    }
    // Support for the primary selection is known from its first event, which sets m_primarySeen.
    // Sending the request to a device without it would be a protocol error, and that ends the
    // whole connection.
    if (selection == Selection::primary && !m_primarySeen) {
        qCWarning(lcPlatform, "The compositor serves no primary selection through data-control; nothing written");
        return false;
    }
    Side& s = side(selection);
    Source* source = nullptr;
    // For an empty item no source is made; the request below then carries null, which clears the
    // selection.
    if (!item.isEmpty()) {
        auto made = std::make_unique<Source>();
        made->owner = this;
        made->item = item;
        made->proxy = wl_proxy_marshal_flags(m_manager, ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
                                             m_protocol->source, wl_proxy_get_version(m_manager), 0, nullptr);
        static const SourceListener sourceListener{&onSend, &onCancelled};
        // The user data is the Source, not this object: onSend() and onCancelled() find the
        // control through its owner field.
        wl_proxy_add_listener(
            made->proxy, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&sourceListener)), made.get());
        // All formats are named before the source is set as the selection; the protocol forbids
        // adding any afterwards.
        for (const Clipboard::Representation& r : item)
            wl_proxy_marshal_flags(made->proxy, ZWLR_DATA_CONTROL_SOURCE_V1_OFFER, nullptr,
                                   wl_proxy_get_version(made->proxy), 0, r.type.toUtf8().constData());
        source = made.get();
        m_sources.push_back(std::move(made));
    }
    const uint32_t opcode = selection == Selection::primary ? ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION
                                                            : ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION;
    wl_proxy_marshal_flags(m_device, opcode, nullptr, wl_proxy_get_version(m_device), 0,
                           source ? source->proxy : nullptr);
    // The source it replaces is no longer asked for anything; sends under way go on.
    if (s.source)
        destroySource(s.source);
    s.source = source;
    // unechoed counts the selection events still expected from our own writes; writes numbers the
    // writes and only grows.
    ++s.unechoed;
    ++s.writes;
    // Every selection event the write causes has arrived by the answer to this: a
    // compositor that does not echo a write to its writer leaves nothing to wait for.
    auto sync = std::make_unique<Sync>();
    sync->owner = this;
    sync->selection = selection;
    sync->write = s.writes;
    sync->callback = wl_display_sync(m_display->get());
    static const wl_callback_listener syncListener{
        [](void* data, wl_callback*, uint32_t) {
            auto* sync = static_cast<Sync*>(data);
            sync->owner->syncDone(sync);
        },
    };
    // The raw pointer stays valid after the move below, which hands over ownership and leaves the
    // Sync where it is.
    wl_callback_add_listener(sync->callback, &syncListener, sync.get());
    m_syncs.push_back(std::move(sync));
    // A flush that does not finish only logs: the write is already counted and its source in
    // place, so the result stays true. True means handed to the connection, not taken by the
    // compositor.
    if (!m_display->flush(std::min(deadline, Clock::now() + flushBound)))
        qCWarning(lcPlatform, "The compositor did not take the clipboard's new contents in time");
    return true;
}

void WaylandDataControl::syncDone(Sync* sync)
{
    Side& s = side(sync->selection);
    // Only writes made after this sync can still be unechoed. With writes 5 and 6 out and no echo
    // seen, unechoed is 2: the answer for 5 leaves min(2, 6 - 5) = 1, the answer for 6 leaves 0.
    // Without this, a compositor that does not echo would have another program's next change taken
    // for ours.
    s.unechoed = int(std::min<quint64>(quint64(std::max(s.unechoed, 0)), s.writes - sync->write));
    wl_callback_destroy(sync->callback);
    // Frees the Sync, so nothing may use it after this line.
    m_syncs.remove_if([sync](const std::unique_ptr<Sync>& held) { return held.get() == sync; });
}

void WaylandDataControl::selectionEvent(Selection selection, wl_proxy* offer)
{
    Side& s = side(selection);
    const Side& other = side(selection == Selection::primary ? Selection::clipboard : Selection::primary);
    // The replaced offer is destroyed, unless the event names the same one again or the other
    // selection still holds it.
    if (s.offer && s.offer != offer && s.offer != other.offer)
        destroyOffer(s.offer);
    s.offer = offer;
    // offerType() gathered the names since the offer was announced. Taking the entry out also
    // closes the list: a name that comes later finds no entry and is ignored. A null offer means
    // an empty selection, without formats.
    s.types = offer ? m_newOffers.take(offer) : QStringList();
    if (offer && m_offerCutShort.take(offer))
        qCWarning(lcPlatform, "The clipboard's owner listed more than %d formats; the first are kept", maxOfferedTypes);
    // Counted before the echo check, so our own writes move the serial too.
    ++s.serial;
    if (s.unechoed > 0) {
        // The compositor telling us of our own write.
        --s.unechoed;
        return;
    }
    Q_EMIT othersChanged(selection);
}

void WaylandDataControl::offerType(wl_proxy* offer, const char* type)
{
    auto it = m_newOffers.find(offer);
    if (it == m_newOffers.end())
        return;
    if (!saneTypeName(type)) {
        qCInfo(lcPlatform, "The clipboard's owner offered a format whose name is no MIME name; left out");
        return;
    }
    const QString name = QString::fromLatin1(type);
    // Checked before the limit, so a repeated name neither takes up a place nor marks the list as
    // cut short.
    if (it->contains(name))
        return;
    if (it->size() >= maxOfferedTypes) {
        // Only noted here; selectionEvent() logs it once for the offer instead of once for each
        // surplus name.
        m_offerCutShort.insert(offer, true);
        return;
    }
    it->append(name);
}

void WaylandDataControl::sourceSend(Source* source, const char* type, int fd)
{
    // The descriptor is ours from here on: it goes to a Send or is closed at the end. Left open,
    // it would keep the reader waiting for the end of the data.
    const QString name = QString::fromUtf8(type ? type : "");
    for (const Clipboard::Representation& r : std::as_const(source->item)) {
        if (r.type == name) {
            (new WaylandDataControlPipes::Send(fd, r.data, sendStallMs, this))->start();
            return;
        }
    }
    // Not a format of ours: the reader gets nothing.
    ::close(fd);
}

void WaylandDataControl::sourceCancelled(Source* source)
{
    // The event names the source but not the selection, so both sides are searched.
    for (Side* s : {&m_clipboard, &m_primary}) {
        if (s->source == source) {
            // Another program took the selection after our last write, which has been
            // echoed before this: every later selection event is theirs.
            s->source = nullptr;
            s->unechoed = 0;
        }
    }
    // Frees the source; onCancelled() must not touch it after this call.
    destroySource(source);
}

void WaylandDataControl::destroySource(Source* source)
{
    // The proxy goes first: once it is destroyed, no event can arrive with the pointer to the
    // Source freed below.
    destroyProxy(source->proxy, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
    m_sources.remove_if([source](const std::unique_ptr<Source>& held) { return held.get() == source; });
}

void WaylandDataControl::noteLost()
{
    // Both the display's lost signal and the finished event lead here; the flag lets our own
    // signal go out once.
    if (m_lostNoted)
        return;
    m_lostNoted = true;
    qCWarning(lcPlatform, "The compositor's data-control connection was lost; the clipboard is not followed anymore");
    Q_EMIT lost();
}

void WaylandDataControl::onDataOffer(void* data, wl_proxy*, wl_proxy* offer)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    if (!offer)
        return;
    static const OfferListener offerListener{&onOffer};
    // The format names follow right behind this event, and libwayland drops events for a proxy
    // without a listener, so it is set at once.
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&offerListener)), self);
    // An entry, even an empty one, marks the offer as still collecting names.
    self->m_newOffers.insert(offer, {});
}

void WaylandDataControl::onSelection(void* data, wl_proxy*, wl_proxy* offer)
{
    static_cast<WaylandDataControl*>(data)->selectionEvent(Selection::clipboard, offer);
}

void WaylandDataControl::onFinished(void* data, wl_proxy*)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    // Set before the signal, so that a slot on lost() already finds ok() false.
    self->m_finished = true;
    self->noteLost();
}

void WaylandDataControl::onPrimarySelection(void* data, wl_proxy*, wl_proxy* offer)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    // Set first, so that a slot on othersChanged() can already write the primary selection.
    self->m_primarySeen = true;
    self->selectionEvent(Selection::primary, offer);
}

void WaylandDataControl::onOffer(void* data, wl_proxy* offer, const char* type)
{
    static_cast<WaylandDataControl*>(data)->offerType(offer, type);
}

void WaylandDataControl::onSend(void* data, wl_proxy*, const char* type, int32_t fd)
{
    auto* source = static_cast<Source*>(data);
    source->owner->sourceSend(source, type, fd);
}

void WaylandDataControl::onCancelled(void* data, wl_proxy*)
{
    auto* source = static_cast<Source*>(data);
    source->owner->sourceCancelled(source);
}

std::optional<QString> readWaylandPrimaryText(const QByteArray& socket, std::chrono::steady_clock::time_point deadline)
{
    // Not watched from the event loop: the round trip inside connect() has already brought the
    // current selections and their formats, so they can be asked for at once.
    const std::unique_ptr<WaylandDataControl> control = WaylandDataControl::connect(socket, deadline, false);
    using Selection = WaylandDataControl::Selection;
    if (!control || !control->hasPrimary() || !control->hasOffer(Selection::primary))
        return std::nullopt;
    // The text formats as Wayland programs name them, UTF-8 first.
    static const QStringList textTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                          QStringLiteral("text/plain"), QStringLiteral("STRING"),
                                          QStringLiteral("TEXT")};
    const QStringList offered = control->offeredTypes(Selection::primary);
    // Our order decides, not the owner's: if STRING and text/plain are offered, text/plain is
    // read. Only the first match is tried; when it yields nothing, the answer is none rather than
    // the next format.
    for (const QString& type : textTypes) {
        if (!offered.contains(type))
            continue;
        // Connecting, asking and reading share the one deadline, so a slow connection leaves less
        // time for the owner's data.
        const WaylandDataControlPipes::Result read =
            WaylandDataControlPipes::readAll(control->receive(Selection::primary, {type}, deadline), deadline);
        if (read.item.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(read.item.first().data);
    }
    return std::nullopt;
}
