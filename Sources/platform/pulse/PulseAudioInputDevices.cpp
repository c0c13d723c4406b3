/*
 * Keeps a list of the sound server's sources and signals when one comes or goes. A full list is
 * read at the start and after each reconnection; in between, subscription events on the
 * connection's loop thread add, update or remove single entries. The list and m_listed are shared
 * by both threads under m_mutex, while signals and the reconnect timer are handled on the owner's
 * thread through postToOwner(). When the connection is lost the list is emptied, and the timer
 * calls reload() until the server answers.
 */
#include "platform/pulse/PulseAudioInputDevices.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {
constexpr int connectTimeoutMs = 1500;
constexpr int reconnectIntervalMs = 3000;
} // namespace

// The C callbacks of libpulse, with access to the class's insides. They run on the
// connection's loop thread.
struct PulseSourceCallbacks {
    // Lives on the stack of reload(). The loop thread fills `sources`, and reload() reads them
    // only after run() has reported the answer complete.
    struct ListRequest {
        PulseConnection::Request done;
        QList<PulseAudioInputDevices::Source> sources;
    };

    // The strings are copied because libpulse keeps the info only for the length of the callback.
    // A source tied to a sink records what that output plays, which makes it a monitor.
    static PulseAudioInputDevices::Source sourceFrom(const pa_source_info* info)
    {
        PulseAudioInputDevices::Source source;
        source.index = info->index;
        source.name = QString::fromUtf8(info->name ? info->name : "");
        source.description = QString::fromUtf8(info->description ? info->description : "");
        source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        return source;
    }

    // Called once for each source with eol 0, then a last time with another value, which wakes the
    // thread waiting in run().
    static void listed(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* request = static_cast<ListRequest*>(userdata);
        if (eol != 0) {
            request->done.finish();
            return;
        }
        if (info)
            request->sources.append(sourceFrom(info));
    }

    static void changed(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        // The closing call, and the answer for a source that vanished before the query reached the
        // server, carry no info and are ignored.
        if (eol == 0 && info)
            static_cast<PulseAudioInputDevices*>(userdata)->sourceAppeared(sourceFrom(info));
    }

    static void event(pa_context* context, pa_subscription_event_type_t type, quint32 index, void* userdata)
    {
        auto* self = static_cast<PulseAudioInputDevices*>(userdata);
        // The event type packs two things into one number, the kind of object and what happened to
        // it; each mask picks out one.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            // A removed source can no longer be queried, so its index has to be enough to find it
            // in the list.
            self->sourceRemoved(index);
            break;
        case PA_SUBSCRIPTION_EVENT_NEW:
        case PA_SUBSCRIPTION_EVENT_CHANGE:
            // The event carries only an index; the name and description must be asked for.
            // Releasing the operation gives up our handle, not the query.
            if (pa_operation* op = pa_context_get_source_info_by_index(context, index, &changed, self))
                pa_operation_unref(op);
            break;
        default:
            break;
        }
    }
};

PulseAudioInputDevices::PulseAudioInputDevices(QObject* parent)
    : AudioInputDevices(parent), m_connection(std::make_unique<PulseConnection>("ZerbKorvel devices"))
{
    // Both callbacks are set before the first reload(), which connects. Subscriptions end with
    // their context, so each new connection has to subscribe again.
    m_connection->setOnConnected([this](pa_context* context) {
        pa_context_set_subscribe_callback(context, &PulseSourceCallbacks::event, this);
        if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
    });
    m_connection->setOnDisconnected([this] { connectionLost(); });

    m_reconnectTimer.setInterval(reconnectIntervalMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        // The timer repeats until a whole list has been read; a failed try leaves it running.
        if (reload(connectTimeoutMs, true))
            m_reconnectTimer.stop();
    });
    // What is there at the start is no news.
    if (!reload(connectTimeoutMs, false)) {
        qCWarning(lcPlatform) << "PulseAudio: no sound server; microphones are looked for again every"
                              << reconnectIntervalMs / 1000 << "s";
        m_reconnectTimer.start();
    }
}

// m_connection is the first member declared, so left alone it would be destroyed last, after the
// mutex and list its callbacks use. Resetting it here ends the loop thread while they still exist.
PulseAudioInputDevices::~PulseAudioInputDevices()
{
    // No callback may reach this object once it is being destroyed.
    m_connection.reset();
}

QList<AudioInputDevices::Device> PulseAudioInputDevices::captureDevices() const
{
    QList<Device> out;
    std::lock_guard lock(m_mutex);
    for (const Source& source : m_sources) {
        if (!source.isMonitor)
            out.append(Device{source.name, source.description, true});
    }
    return out;
}

bool PulseAudioInputDevices::reload(int timeoutMs, bool announceChanges)
{
    // May stay on the stack: when no answer comes in time, run() cancels the operation, so
    // `listed` cannot write here after the return.
    PulseSourceCallbacks::ListRequest request;
    const bool answered = m_connection->run(timeoutMs, request.done, [&request](pa_context* context) {
        return pa_context_get_source_info_list(context, &PulseSourceCallbacks::listed, &request);
    });
    // Without an answer the known list stays as it was.
    if (!answered)
        return false;
    replaceSources(request.sources, announceChanges, true);
    return true;
}

void PulseAudioInputDevices::replaceSources(const QList<Source>& sources, bool announceChanges, bool fromServer)
{
    QList<Source> gone;
    QList<Source> added;
    {
        std::lock_guard lock(m_mutex);
        // Sources are matched by name, since a restarted server numbers them afresh. With a and b
        // known and b and c in the new list, a is gone and c is added, whatever their indexes.
        for (const Source& old : std::as_const(m_sources)) {
            if (std::none_of(sources.begin(), sources.end(), [&](const Source& s) { return s.name == old.name; }))
                gone.append(old);
        }
        for (const Source& source : sources) {
            if (std::none_of(m_sources.begin(), m_sources.end(),
                             [&](const Source& s) { return s.name == source.name; }))
                added.append(source);
        }
        m_sources = sources;
        if (fromServer)
            m_listed = true;
    }
    // The lists of changes were built under the lock but are announced after it is released.
    if (!announceChanges)
        return;
    for (const Source& source : std::as_const(gone))
        announce(false, !source.isMonitor);
    for (const Source& source : std::as_const(added))
        announce(true, !source.isMonitor);
}

void PulseAudioInputDevices::sourceAppeared(const Source& source)
{
    {
        std::lock_guard lock(m_mutex);
        for (Source& known : m_sources) {
            if (known.index == source.index) {
                known = source; // a change of an existing source (its description, say)
                return;
            }
        }
        m_sources.append(source);
        // Until the whole list has been read, a source is stored without a signal.
        if (!m_listed)
            return;
    }
    announce(true, !source.isMonitor);
}

void PulseAudioInputDevices::sourceRemoved(quint32 index)
{
    bool wasMonitor = false;
    {
        std::lock_guard lock(m_mutex);
        const auto it =
            std::find_if(m_sources.begin(), m_sources.end(), [&](const Source& s) { return s.index == index; });
        if (it == m_sources.end())
            return;
        // Read before the erase, which invalidates the iterator.
        wasMonitor = it->isMonitor;
        m_sources.erase(it);
        if (!m_listed)
            return;
    }
    announce(false, !wasMonitor);
}

void PulseAudioInputDevices::connectionLost()
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared at once on the loop thread, so that events before the next full list stay
        // silent.
        m_listed = false;
    }
    postToOwner(this, [this] {
        // An empty list makes each known source count as gone. This is posted because a QTimer can
        // be started only from its own thread.
        replaceSources({}, true, false);
        m_reconnectTimer.start();
    });
}

void PulseAudioInputDevices::announce(bool connected, bool hasAudio)
{
    postToOwner(this, [this, connected, hasAudio] {
        if (connected)
            Q_EMIT deviceConnected(hasAudio);
        else
            Q_EMIT deviceDisconnected(hasAudio);
    });
}
