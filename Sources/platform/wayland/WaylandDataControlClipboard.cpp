#include "platform/wayland/WaylandDataControlClipboard.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDataControlPipes.h"
#include "platform/x11/X11SelectionOwnerWatch.h"
#include "platform/x11/X11SelectionReader.h"

#include <QSet>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How long a cancelled read made ahead is given to hand over what it has: it looks at its
// cancellation every few tens of milliseconds.
constexpr auto cancelledHandOver = std::chrono::milliseconds(150);
// The longest the main thread waits for the compositor to take the requests of a read.
constexpr auto requestFlush = std::chrono::milliseconds(100);

void logGaps(const char* selection, const WaylandDataControlPipes::Result& read, int deadlineMs)
{
    if (!read.late.isEmpty()) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("%1 formats of the Wayland %2 did not arrive within %3 ms and are left out: %4")
                   .arg(read.late.size())
                   .arg(QLatin1String(selection))
                   .arg(deadlineMs)
                   .arg(read.late.join(QStringLiteral(", ")));
    }
    if (!read.tooLarge.isEmpty()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral(
                                               "%1 formats of the Wayland %2 went past %3 MB and are left out: %4")
                                               .arg(read.tooLarge.size())
                                               .arg(QLatin1String(selection))
                                               .arg(X11SelectionReader::maxReadBytes / (1024 * 1024))
                                               .arg(read.tooLarge.join(QStringLiteral(", ")));
    }
}

} // namespace

// A read made ahead of time; its thread holds it as long as it runs.
struct WaylandDataControlClipboard::Prepared {
    // When the first of a run of reads began (the lifetime counts from it).
    Clock::time_point begun = Clock::now();
    // The offer it reads.
    quint64 serial = 0;
    QStringList types;
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    WaylandDataControlPipes::Result result;
    X11SelectionReader::Progress progress;

    void finish(WaylandDataControlPipes::Result read)
    {
        {
            std::lock_guard lock(mutex);
            result = std::move(read);
            done = true;
        }
        doneChanged.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    bool waitDone(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex);
        return doneChanged.wait_for(lock, bound, [this] { return done; });
    }
};

WaylandDataControlClipboard::WaylandDataControlClipboard(WaylandDataControl& control, Selection selection,
                                                         Limits limits, QObject* parent)
    : Clipboard(parent), m_control(control), m_selection(selection), m_limits(limits)
{
    connect(&m_control, &WaylandDataControl::othersChanged, this, [this](WaylandDataControl::Selection which) {
        if (which != m_selection)
            return;
        ++m_changeCount;
        supersede();
        Q_EMIT changed();
    });
    connect(&m_control, &WaylandDataControl::lost, this, [this] { cancelPrepared(); });
}

WaylandDataControlClipboard::~WaylandDataControlClipboard()
{
    cancelPrepared();
}

const char* WaylandDataControlClipboard::name() const
{
    return m_selection == Selection::primary ? "primary selection" : "clipboard";
}

QStringList WaylandDataControlClipboard::textTypes()
{
    return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING"),
            QStringLiteral("TEXT"), QStringLiteral("STRING")};
}

void WaylandDataControlClipboard::cancelPrepared()
{
    if (m_prepared)
        m_prepared->progress.cancel();
    m_prepared.reset();
}

// Copied anew while a read was prepared: that read is of the old contents; it stops, and
// the new ones are read instead.
void WaylandDataControlClipboard::supersede()
{
    if (!m_prepared)
        return;
    // Counted from the first read, so that a run of copies does not keep it alive.
    const Clock::time_point begun = m_prepared->begun;
    cancelPrepared();
    if (Clock::now() - begun < std::chrono::milliseconds(m_limits.preparedLifetimeMs)) {
        prepareSnapshot();
        if (m_prepared)
            m_prepared->begun = begun;
    }
}

QStringList WaylandDataControlClipboard::wantedTypes() const
{
    const QStringList offered = m_control.offeredTypes(m_selection);
    QStringList wanted;
    for (const QString& type : offered) {
        if (X11SelectionReader::worthReading(type, offered))
            wanted.append(type);
    }
    return wanted;
}

void WaylandDataControlClipboard::prepareSnapshot()
{
    cancelPrepared();
    if (!m_control.ok() || m_control.owns(m_selection) || !m_control.hasOffer(m_selection))
        return;
    auto prepared = std::make_shared<Prepared>();
    prepared->serial = m_control.offerSerial(m_selection);
    prepared->types = wantedTypes();
    QList<WaylandDataControlPipes::Asked> asked =
        m_control.receive(m_selection, prepared->types, Clock::now() + requestFlush);
    m_prepared = prepared;
    const Clock::duration bound = std::chrono::milliseconds(m_limits.preparedDeadlineMs);
    std::thread([prepared, asked = std::move(asked), bound]() mutable {
        const Clock::time_point deadline = Clock::now() + bound;
        prepared->finish(WaylandDataControlPipes::readAll(std::move(asked), deadline, X11SelectionReader::maxReadBytes,
                                                          &prepared->progress));
    }).detach();
}

bool WaylandDataControlClipboard::preparedReadUnderWay() const
{
    return m_prepared && !m_prepared->isDone() &&
           !m_prepared->progress.stalled(std::chrono::milliseconds(m_limits.stallMs));
}

QList<Clipboard::Item> WaylandDataControlClipboard::items()
{
    m_gaps = {};
    const auto gone = [this] {
        // Nothing tells what the selection holds now: it is reported unread, so that
        // nothing is put back over it.
        qCWarning(lcPlatform, "The Wayland %s cannot be read: the compositor's connection is gone", name());
        cancelPrepared();
        m_gaps.unlisted = true;
        return QList<Item>{};
    };
    if (!m_control.ok())
        return gone();
    // A copy the compositor has told of and we have not yet seen supersedes the read ahead.
    m_control.sync(Clock::now() + std::chrono::milliseconds(m_limits.ownerCheckMs));
    const std::shared_ptr<Prepared> prepared = std::exchange(m_prepared, nullptr);
    if (!m_control.ok())
        return gone();
    if (m_control.owns(m_selection) || !m_control.hasOffer(m_selection)) {
        if (prepared)
            prepared->progress.cancel();
        const Item own = m_control.ownItem(m_selection);
        return own.isEmpty() ? QList<Item>{} : QList<Item>{own};
    }
    WaylandDataControlPipes::Result read;
    int deadlineMs = m_limits.snapshotDeadlineMs;
    if (prepared && prepared->serial == m_control.offerSerial(m_selection)) {
        deadlineMs = m_limits.preparedDeadlineMs;
        if (!prepared->waitDone(std::chrono::milliseconds(m_limits.deliveryWaitMs))) {
            // What has arrived by now is kept; the rest is named as late.
            qCInfo(lcPlatform, "The read of the Wayland %s made ahead is not done; what it has is kept", name());
            prepared->progress.cancel();
            if (!prepared->waitDone(std::chrono::duration_cast<std::chrono::milliseconds>(cancelledHandOver)))
                read.late = prepared->types;
        }
        if (read.late.isEmpty()) {
            std::lock_guard lock(prepared->mutex);
            read = prepared->result;
        }
    } else {
        if (prepared)
            prepared->progress.cancel();
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_limits.snapshotDeadlineMs);
        read = WaylandDataControlPipes::readAll(m_control.receive(m_selection, wantedTypes(), deadline), deadline);
    }
    logGaps(name(), read, deadlineMs);
    m_gaps.formats = read.late + read.tooLarge;
    if (read.item.isEmpty())
        return {};
    return {read.item};
}

void WaylandDataControlClipboard::writeItems(const QList<Item>& items)
{
    cancelPrepared();
    if (items.size() > 1)
        qCInfo(lcPlatform, "The Wayland %s holds one item; %lld items are merged into it", name(),
               qlonglong(items.size()));
    Item merged;
    QSet<QString> written;
    for (const Item& item : items) {
        for (const Representation& representation : item) {
            // Qt's in-process image is no bytes to hand to another program.
            if (written.contains(representation.type) || representation.type == QLatin1String("application/x-qt-image"))
                continue;
            written.insert(representation.type);
            merged.append(representation);
        }
    }
    // XWayland's bridge takes the X11 selection for the new contents after the compositor
    // has them; watched from before the write, so that its change is not missed.
    std::optional<X11SelectionOwnerWatch> bridge;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        bridge.emplace(m_selection == Selection::primary ? QByteArrayLiteral("PRIMARY") : QByteArrayLiteral("CLIPBOARD"),
                       Clock::now() + std::chrono::milliseconds(m_limits.ownerCheckMs));
    if (!m_control.write(m_selection, merged, Clock::now() + std::chrono::milliseconds(m_limits.ownerCheckMs)))
        return;
    // Taken by the compositor, and by the bridge to X11 programs, before this returns: a
    // paste right after it reaches the new contents in either kind of program.
    m_control.sync(Clock::now() + std::chrono::milliseconds(m_limits.ownerCheckMs));
    if (bridge && bridge->ok() &&
        !bridge->waitForNewOwner(Clock::now() + std::chrono::milliseconds(m_limits.bridgeMs)))
        qCInfo(lcPlatform, "XWayland did not take the %s for the new contents in time", name());
    ++m_changeCount;
    Q_EMIT changed();
}

void WaylandDataControlClipboard::writeText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    Item item;
    for (const QString& type : textTypes())
        item.append({type, bytes});
    writeItems({item});
}
