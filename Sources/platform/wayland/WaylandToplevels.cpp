/*
 * Keeps a list of the compositor's windows current on a thread of its own, for readers on any
 * other. The thread binds the wlroots list or else KWin's, gathers each window's events in an
 * entry and hands whole lists to the owner, which guards them with its own mutex. start() blocks
 * until the thread has a first list or has failed. After that the thread runs an event loop until
 * the owner's destructor stops it. The entries and proxies are touched on the thread alone and
 * need no lock.
 */
#include "platform/wayland/WaylandToplevels.h"

#include <QEventLoop>
#include <QThread>

#include "platform/Logging.h"
#include "platform/wayland/WaylandDisplay.h"

#include "wayland-plasma-window-management-client-protocol.h"
#include "wayland-wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <condition_variable>
#include <map>
#include <utility>

// The connection and its event loop. All Wayland objects are made, used and destroyed on
// this thread; the owner only reads what it publishes.
class WaylandToplevelsThread : public QThread {
public:
    WaylandToplevelsThread(WaylandToplevels& owner, QByteArray socket, WaylandDisplay::Clock::time_point deadline)
        : m_owner(owner), m_socket(std::move(socket)), m_deadline(deadline)
    {
    }
    // The thread uses this class's members, so it must have ended before they are destroyed; Qt
    // also forbids destroying a QThread that still runs.
    ~WaylandToplevelsThread() override { stop(); }

    // Whether the first list came by the deadline; waits for the thread's answer.
    std::optional<WaylandToplevels::Source> waitUntilListed()
    {
        std::unique_lock lock(m_mutex);
        // The thread works against the same deadline, so the extra 50 ms let an answer given right
        // at its end still arrive. Without one the result is the same as for a failure.
        m_changed.wait_until(lock, m_deadline + std::chrono::milliseconds(50), [this] { return m_answered; });
        return m_answered ? m_source : std::nullopt;
    }

    // Works at any stage of run(): before the loop exists the flag makes run() leave, later the
    // loop is told to quit. A second call finds no loop and a finished thread.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            // Queued, so that the loop itself runs it: exec() clears an earlier quit, and a direct
            // call made just before it would be lost.
            if (m_loop)
                QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        // Outside the lock, because run() takes the same mutex on its way out and would otherwise
        // never finish.
        wait();
    }

protected:
    void run() override
    {
        std::unique_ptr<WaylandDisplay> display = WaylandDisplay::connect(m_socket, m_deadline);
        // The first round trip announces the windows, the second brings the properties of those
        // that KWin's handler had to ask for in the first.
        if (display && bindList(*display) && display->roundtrip(m_deadline) && display->roundtrip(m_deadline)) {
            // Written without a lock: start() returns the owner only after answer(), and m_mutex
            // puts this before that. It must not change afterwards.
            for (const WaylandDisplay::Global& g : display->globals())
                m_owner.m_interfaces.append(g.interface);
            // Before the answer, so that the first read after start() already finds the windows.
            publish();
            answer(m_sourceBound);
        } else {
            answer(std::nullopt);
            teardown(display.get());
            return;
        }
        QEventLoop loop;
        // One focus change is two windows' events (one loses it, the other gains it): the
        // list is published once the whole batch is in, so no reader sees neither in front.
        QObject::connect(display.get(), &WaylandDisplay::dispatched, &loop, [this] {
            // Batches that changed no listed window publish nothing.
            if (std::exchange(m_dirty, false))
                publish();
        });
        // A broken connection does not end the loop: the thread stays idle, with the list emptied,
        // until stop() is called.
        QObject::connect(display.get(), &WaylandDisplay::lost, &loop, [this] {
            qCWarning(lcPlatform, "The compositor's window list is gone: the connection broke");
            m_owner.markLost();
        });
        {
            std::lock_guard lock(m_mutex);
            // The flag is tested and the loop made known under one lock, so stop() is either seen
            // here or finds a loop to quit; there is no gap between the two.
            if (m_stopping) {
                teardown(display.get());
                return;
            }
            m_loop = &loop;
        }
        display->watchFromEventLoop();
        loop.exec();
        {
            std::lock_guard lock(m_mutex);
            // The loop is a local, so the pointer is cleared before it dies and a later stop()
            // posts nothing to it.
            m_loop = nullptr;
        }
        teardown(display.get());
    }

private:
    // `current` is what readers get. The wlroots events collect in `pending` until the batch is
    // done; KWin's go straight into `current` and leave `pending` alone.
    struct Entry {
        WaylandToplevel current;
        WaylandToplevel pending;
        bool listed = false; // its first batch of properties is done
    };

    bool bindList(WaylandDisplay& display)
    {
        m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            display.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (!m_manager)
            return bindPlasma(display);
        static const zwlr_foreign_toplevel_manager_v1_listener listener = {
            &WaylandToplevelsThread::handleToplevel,
            &WaylandToplevelsThread::handleFinished,
        };
        zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
        m_sourceBound = WaylandToplevels::Source::foreignToplevel;
        return true;
    }

    // KWin's list, where KWin grants it to this program (its desktop entry names it).
    // Version 10 has every event read here; later ones add none that matter.
    bool bindPlasma(WaylandDisplay& display)
    {
        m_plasma = static_cast<org_kde_plasma_window_management*>(
            display.bind(&org_kde_plasma_window_management_interface, 10, &m_plasmaVersion));
        if (!m_plasma)
            return false;
        if (m_plasmaVersion < 6) {
            // Without geometry and the end of a window's first state, too old to read.
            org_kde_plasma_window_management_destroy(m_plasma);
            // Cleared so that teardown() does not destroy it a second time.
            m_plasma = nullptr;
            return false;
        }
        // The null slots are for events newer than version 10, which are not sent to an object
        // bound at 10 or less. libwayland aborts on an event with a null slot, so binding a higher
        // version means filling them first.
        static const org_kde_plasma_window_management_listener listener = {
            [](void*, org_kde_plasma_window_management*, uint32_t) {},
            &WaylandToplevelsThread::handlePlasmaWindow,
            nullptr,
            nullptr,
            nullptr,
        };
        org_kde_plasma_window_management_add_listener(m_plasma, &listener, this);
        m_sourceBound = WaylandToplevels::Source::plasmaWindowManagement;
        return true;
    }

    // Destroys the windows before their managers and all of them before the connection. The
    // display is null when connecting failed; nothing was bound then, and the rest finds nothing
    // to do.
    void teardown(WaylandDisplay* display)
    {
        for (auto& [window, entry] : m_plasmaEntries)
            org_kde_plasma_window_destroy(window);
        m_plasmaEntries.clear();
        if (m_plasma) {
            org_kde_plasma_window_management_destroy(m_plasma);
            m_plasma = nullptr;
        }
        for (auto& [handle, entry] : m_entries)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        m_entries.clear();
        if (m_manager) {
            zwlr_foreign_toplevel_manager_v1_stop(m_manager);
            zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
            m_manager = nullptr;
        }
        // Sends the last requests, but holds up the thread's end by 100 ms at most if the
        // compositor does not read.
        if (display)
            display->flush(WaylandDisplay::Clock::now() + std::chrono::milliseconds(100));
    }

    void answer(std::optional<WaylandToplevels::Source> source)
    {
        std::lock_guard lock(m_mutex);
        m_answered = true;
        m_source = source;
        m_changed.notify_all();
    }

    // Only one of the two maps ever has entries, as one source is bound. Windows whose first batch
    // is unfinished are left out, so no reader sees one half described. The order is that of the
    // proxies' addresses and says nothing of stacking or age.
    void publish()
    {
        QList<WaylandToplevel> list;
        for (const auto& [handle, entry] : m_entries) {
            if (entry.listed)
                list.append(entry.current);
        }
        for (const auto& [window, entry] : m_plasmaEntries) {
            if (entry.listed)
                list.append(entry.current);
        }
        m_owner.publish(std::move(list));
    }

    static WaylandToplevelsThread* self(void* data) { return static_cast<WaylandToplevelsThread*>(data); }
    // Null for a window already erased; the handlers then do nothing.
    static Entry* entry(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto& entries = self(data)->m_entries;
        const auto it = entries.find(handle);
        return it == entries.end() ? nullptr : &it->second;
    }

    static void handleToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        static const zwlr_foreign_toplevel_handle_v1_listener listener = {
            &handleTitle, &handleAppId, &handleOutput, &handleOutput,
            &handleState, &handleDone,  &handleClosed, &handleParent,
        };
        WaylandToplevelsThread* t = self(data);
        Entry& e = t->m_entries[handle];
        // The key is a running number with the bits of keyBits set, and not taken from the handle,
        // whose address may serve another window later. It goes into `pending` because
        // handleDone() overwrites `current` with that.
        e.pending.key = WaylandToplevels::keyBits | (++t->m_lastKey & ~WaylandToplevels::keyBits);
        e.current = e.pending;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, data);
    }
    static void handleFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        WaylandToplevelsThread* t = self(data);
        if (t->m_manager == manager) {
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            // teardown() then sends no stop to a manager that is already gone. The windows have
            // their own handles and stay listed.
            t->m_manager = nullptr;
        }
    }
    static void handleTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
    {
        if (Entry* e = entry(data, handle))
            e->pending.title = QString::fromUtf8(title);
    }
    static void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
    {
        if (Entry* e = entry(data, handle))
            e->pending.appId = QString::fromUtf8(appId);
    }
    static void handleOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void handleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        Entry* e = entry(data, handle);
        if (!e)
            return;
        // Each event carries the full set of states, so one that is missing has ended; losing the
        // focus shows only in this way.
        e->pending.activated = false;
        const auto* values = static_cast<const uint32_t*>(states->data);
        // The array's size is in bytes: 8 bytes hold two states.
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                e->pending.activated = true;
        }
    }
    static void handleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        Entry* e = entry(data, handle);
        if (!e)
            return;
        // Copied and not moved: a later batch brings only what changed, so `pending` must keep the
        // rest. After a new title alone, the app id is still there.
        e->current = e->pending;
        e->listed = true;
        self(data)->m_dirty = true;
    }
    static void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        WaylandToplevelsThread* t = self(data);
        if (t->m_entries.erase(handle) == 0)
            return;
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        // No done event follows a closed one, so the change is marked here.
        t->m_dirty = true;
    }
    static void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    // KWin's windows: each property event changes the window at once; the first batch
    // ends with initial_state.
    static Entry* plasmaEntry(void* data, org_kde_plasma_window* window)
    {
        auto& entries = self(data)->m_plasmaEntries;
        const auto it = entries.find(window);
        return it == entries.end() ? nullptr : &it->second;
    }
    // Changes before initial_state are stored without marking the list, since publish() would
    // leave the window out anyway.
    template <typename Change> static void changePlasma(void* data, org_kde_plasma_window* window, Change change)
    {
        Entry* e = plasmaEntry(data, window);
        if (!e)
            return;
        change(e->current);
        if (e->listed)
            self(data)->m_dirty = true;
    }
    static void handlePlasmaWindow(void* data, org_kde_plasma_window_management* manager, uint32_t id)
    {
        static const org_kde_plasma_window_listener listener = {
            [](void* data, org_kde_plasma_window* w, const char* title) {
                changePlasma(data, w, [&](WaylandToplevel& t) { t.title = QString::fromUtf8(title); });
            },
            [](void* data, org_kde_plasma_window* w, const char* appId) {
                changePlasma(data, w, [&](WaylandToplevel& t) { t.appId = QString::fromUtf8(appId); });
            },
            [](void* data, org_kde_plasma_window* w, uint32_t flags) {
                changePlasma(data, w, [&](WaylandToplevel& t) {
                    // The flags hold the whole state, so a cleared bit also takes the focus away.
                    t.activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
                });
            },
            [](void*, org_kde_plasma_window*, int32_t) {},
            [](void*, org_kde_plasma_window*, const char*) {},
            [](void* data, org_kde_plasma_window* w) {
                WaylandToplevelsThread* t = self(data);
                if (t->m_plasmaEntries.erase(w) == 0)
                    return;
                org_kde_plasma_window_destroy(w);
                t->m_dirty = true;
            },
            [](void* data, org_kde_plasma_window* w) {
                if (Entry* e = plasmaEntry(data, w)) {
                    // From here on the window is published, and each later change marks the list.
                    e->listed = true;
                    self(data)->m_dirty = true;
                }
            },
            [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
            [](void* data, org_kde_plasma_window* w, int32_t x, int32_t y, uint32_t width, uint32_t height) {
                // Only KWin's list tells the frame and, below, the process; windows from the
                // wlroots list keep the initial values for both.
                changePlasma(data, w, [&](WaylandToplevel& t) { t.frame = QRect(x, y, int(width), int(height)); });
            },
            [](void*, org_kde_plasma_window*) {},
            [](void* data, org_kde_plasma_window* w, uint32_t pid) {
                changePlasma(data, w, [&](WaylandToplevel& t) { t.processIdentifier = pid; });
            },
            [](void*, org_kde_plasma_window*, const char*) {},
            [](void*, org_kde_plasma_window*, const char*) {},
            [](void*, org_kde_plasma_window*, const char*, const char*) {},
            nullptr,
            nullptr,
            nullptr,
        };
        WaylandToplevelsThread* t = self(data);
        // The event carries just a number; this request makes the window's proxy, and its
        // properties follow in answer. The listener is added before the next dispatch, so none of
        // them is missed.
        org_kde_plasma_window* window = org_kde_plasma_window_management_get_window(manager, id);
        Entry& e = t->m_plasmaEntries[window];
        e.current.key = WaylandToplevels::keyBits | (++t->m_lastKey & ~WaylandToplevels::keyBits);
        org_kde_plasma_window_add_listener(window, &listener, data);
    }

    // Outlives the thread, because the owner's destructor ends the thread before anything else.
    WaylandToplevels& m_owner;
    const QByteArray m_socket;
    const WaylandDisplay::Clock::time_point m_deadline;
    bool m_dirty = false; // changed since the list was last published

    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1*, Entry> m_entries;
    org_kde_plasma_window_management* m_plasma = nullptr;
    quint32 m_plasmaVersion = 0;
    std::map<org_kde_plasma_window*, Entry> m_plasmaEntries;
    quint32 m_lastKey = 0;
    std::optional<WaylandToplevels::Source> m_sourceBound;

    // Guards the members below it, which start() and stop() share with run(). Those above belong
    // to the thread once it runs.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answered = false;
    std::optional<WaylandToplevels::Source> m_source;
    bool m_stopping = false;
    QEventLoop* m_loop = nullptr;
};

// Blocks the caller for the wait and up to 50 ms more. On failure the half-made object is
// destroyed on return, which stops the thread and waits for it.
std::unique_ptr<WaylandToplevels> WaylandToplevels::start(const QByteArray& socket, std::chrono::milliseconds wait)
{
    std::unique_ptr<WaylandToplevels> out(new WaylandToplevels);
    out->m_thread = std::make_unique<WaylandToplevelsThread>(*out, socket, WaylandDisplay::Clock::now() + wait);
    out->m_thread->setObjectName(QStringLiteral("ZerbKorvel windows"));
    out->m_thread->start();
    const std::optional<Source> source = out->m_thread->waitUntilListed();
    if (!source)
        return nullptr;
    out->m_source = *source;
    return out;
}

WaylandToplevels::~WaylandToplevels()
{
    // First of all, as the thread writes to the list and takes the mutex, which must both still
    // exist until it has ended.
    m_thread.reset();
}

bool WaylandToplevels::connected() const
{
    std::lock_guard lock(m_mutex);
    return !m_lost;
}

// Returns a copy, which later publishing does not change.
QList<WaylandToplevel> WaylandToplevels::toplevels() const
{
    std::lock_guard lock(m_mutex);
    return m_list;
}

std::optional<WaylandToplevel> WaylandToplevels::activated() const
{
    std::lock_guard lock(m_mutex);
    for (const WaylandToplevel& t : m_list) {
        if (t.activated)
            return t;
    }
    return std::nullopt;
}

// A key names the same window from one published list to the next; none once the window has closed
// or the connection is lost.
std::optional<WaylandToplevel> WaylandToplevels::toplevel(quint32 key) const
{
    std::lock_guard lock(m_mutex);
    for (const WaylandToplevel& t : m_list) {
        if (t.key == key)
            return t;
    }
    return std::nullopt;
}

std::optional<FocusedWindow> WaylandToplevels::focusedWindow() const
{
    // activated() takes the lock itself and gives a copy, so nothing is locked here.
    const std::optional<WaylandToplevel> front = activated();
    if (!front)
        return std::nullopt;
    FocusedWindow out;
    out.window = front->key;
    // Wayland has one app id where X11 has an instance and a class, so it fills both.
    out.instanceName = front->appId;
    out.className = front->appId;
    out.processID = front->processIdentifier;
    return out;
}

void WaylandToplevels::publish(QList<WaylandToplevel> list)
{
    std::lock_guard lock(m_mutex);
    // Once lost, stays lost: a list published late must not bring back windows nobody updates any
    // more.
    if (!m_lost)
        m_list = std::move(list);
}

void WaylandToplevels::markLost()
{
    std::lock_guard lock(m_mutex);
    m_lost = true;
    // Readers get no window rather than the last known ones, which could name a focus long gone.
    m_list.clear();
}
