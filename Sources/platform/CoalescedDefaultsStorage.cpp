#include "platform/CoalescedDefaultsStorage.h"

#include <QCoreApplication>

#include <QList>

#include <cstdlib>

namespace {

// Every live store, for the exit hook. Main thread only, as the stores are.
QList<CoalescedDefaultsStorage*>& liveStores()
{
    static QList<CoalescedDefaultsStorage*> stores;
    return stores;
}

// Qt's X11 connection calls exit() when the X server goes away (a session ending without
// a logout, a crashed server): neither aboutToQuit nor the destructors run then, but exit
// hooks do.
extern "C" void flushLiveStoresAtExit()
{
    const QList<CoalescedDefaultsStorage*> stores = liveStores();
    for (CoalescedDefaultsStorage* store : stores)
        store->flushAtExit();
}

} // namespace

CoalescedDefaultsStorage::CoalescedDefaultsStorage(std::unique_ptr<UserDefaultsStorage> inner, int delayMs, int retryMs)
    : m_inner(std::move(inner))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(retryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { flush(); });
    // Written as the quit begins, before the long tear-down of everything else.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    // exit() destroys static objects in the reverse order of their making, exit hooks
    // among them: the list is made first, so the hook still finds it.
    QList<CoalescedDefaultsStorage*>& stores = liveStores();
    static const bool hooked = std::atexit(flushLiveStoresAtExit) == 0;
    Q_UNUSED(hooked);
    stores.append(this);
}

CoalescedDefaultsStorage::~CoalescedDefaultsStorage()
{
    liveStores().removeOne(this);
    flush();
}

QVariantMap CoalescedDefaultsStorage::load()
{
    if (m_pending)
        return *m_pending;
    return m_inner ? m_inner->load() : QVariantMap();
}

bool CoalescedDefaultsStorage::save(const QVariantMap& values)
{
    m_pending = values;
    if (m_held)
        return m_lastWriteOk;
    // Armed by the first unsaved change only: a steady stream of changes still reaches the
    // file every `delay`.
    if (!m_timer.isActive())
        m_timer.start();
    return m_lastWriteOk;
}

void CoalescedDefaultsStorage::setLateWriteHandler(std::function<void(bool written)> handler)
{
    m_lateWriteHandler = std::move(handler);
}

void CoalescedDefaultsStorage::holdWrites(bool held)
{
    m_held = held;
    m_timer.stop();
    if (!held && m_pending)
        m_timer.start();
}

bool CoalescedDefaultsStorage::flush()
{
    return writePending(true);
}

bool CoalescedDefaultsStorage::flushAtExit()
{
    return writePending(false);
}

bool CoalescedDefaultsStorage::writePending(bool report)
{
    m_timer.stop();
    if (m_held)
        return true;
    if (!m_pending)
        return true;
    m_lastWriteOk = m_inner ? m_inner->save(*m_pending) : true;
    if (m_lastWriteOk) {
        m_pending.reset();
        m_retryTimer.stop();
    } else if (report) {
        // Kept for the next try; a change before then tries at once after its delay.
        m_retryTimer.start();
    }
    if (report && m_lateWriteHandler)
        m_lateWriteHandler(m_lastWriteOk);
    return m_lastWriteOk;
}
