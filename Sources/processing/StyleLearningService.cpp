/*
 * Keeps a capped log of dictations, raw text beside cleaned text, in one JSON file. Changes to the
 * log are queued as closures and run one at a time on a worker thread, each rewriting the whole
 * file, so a load, append and save cannot lose another's record. The queue and its two flags are
 * shared under m_mutex, while the file itself is touched without that lock. Reading for the count
 * happens directly on the caller's thread.
 */
#include "processing/StyleLearningService.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970: the dates' reference point.
constexpr qint64 kReferenceDateMs = 978307200000LL;

// The keys are part of the stored format: decodeSignals rejects a list lacking any of them, so
// renaming one makes existing logs unreadable.
const QString kTimestamp = QStringLiteral("timestamp");
const QString kSurface = QStringLiteral("surface");
const QString kRaw = QStringLiteral("raw");
const QString kCleaned = QStringLiteral("cleaned");
constexpr double maxTimestampSeconds = 1e11;

} // namespace

StyleLearningService& StyleLearningService::shared()
{
    static StyleLearningService instance;
    return instance;
}

// The thread starts inside the constructor and uses the mutex, conditions, queue and flags at
// once, so m_thread has to stay the last member declared.
StyleLearningService::StyleLearningService() : m_thread([this] { run(); }) {}

// Work still queued is finished first, because run() returns only when stopping is set and the
// queue is empty. The join therefore waits for those file writes too.
StyleLearningService::~StyleLearningService()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StyleLearningService::recordDictation(const QString& raw, const QString& cleaned, DictationSurface surface)
{
    const QString surfaceRaw = DictationSurfaces::rawValue(surface);
    // The strings are captured by value since the closure outlives this call. The timestamp is
    // taken when the closure runs, not when it is queued.
    enqueue([raw, cleaned, surfaceRaw] {
        QList<DictationSignal> list = loadSignals();
        list.append(DictationSignal{QDateTime::currentDateTimeUtc(), surfaceRaw, raw, cleaned});
        // New records go to the end, so the surplus is cut from the front: with 201 records and a
        // limit of 200, the single oldest one goes.
        if (list.size() > maxSignals)
            list.remove(0, list.size() - maxSignals);
        saveSignals(list);
    });
}

int StyleLearningService::signalCount() const
{
    return int(loadSignals().size());
}

void StyleLearningService::clearAll()
{
    enqueue([] { saveSignals({}); });
}

QByteArray StyleLearningService::encodeSignals(const QList<DictationSignal>& list)
{
    QJsonArray array;
    for (const DictationSignal& s : list) {
        array.append(QJsonObject{
            {kTimestamp, double(s.timestamp.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0},
            {kSurface, s.surface},
            {kRaw, s.raw},
            {kCleaned, s.cleaned},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<StyleLearningService::DictationSignal>> StyleLearningService::decodeSignals(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<DictationSignal> out;
    for (const QJsonValue& element : doc.array()) {
        // One malformed element discards the whole list rather than being skipped.
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue timestamp = o.value(kTimestamp);
        const QJsonValue surface = o.value(kSurface);
        const QJsonValue raw = o.value(kRaw);
        const QJsonValue cleaned = o.value(kCleaned);
        // Seconds beyond a few thousand years are no moment this log wrote, and would
        // overflow the milliseconds.
        if (!timestamp.isDouble() || !std::isfinite(timestamp.toDouble()) ||
            std::fabs(timestamp.toDouble()) > maxTimestampSeconds || !surface.isString() || !raw.isString() ||
            !cleaned.isString())
            return std::nullopt;
        // Rounding, not truncating, recovers the exact millisecond after the trip through a
        // double. A stored 1.5 becomes 1500 ms past the reference date.
        out.append(DictationSignal{
            QDateTime::fromMSecsSinceEpoch(kReferenceDateMs + std::llround(timestamp.toDouble() * 1000.0), Qt::UTC),
            surface.toString(), raw.toString(), cleaned.toString()});
    }
    return out;
}

std::optional<QString> StyleLearningService::storageURL()
{
    const QString base = AppPaths::applicationSupportBase();
    if (base.isEmpty())
        return std::nullopt;
    // The fixed product name, not the display name: one log whichever build wrote it.
    const QString folder = AppPaths::ensurePrivateFolder(base + QStringLiteral("/ZerbKorvel"));
    return folder + QStringLiteral("/style-learning.json");
}

QList<StyleLearningService::DictationSignal> StyleLearningService::loadSignals()
{
    const std::optional<QString> path = storageURL();
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeSignals(file.readAll()).value_or(QList<DictationSignal>{});
}

void StyleLearningService::saveSignals(const QList<DictationSignal>& list)
{
    const std::optional<QString> path = storageURL();
    if (!path)
        return;
    // A failed write leaves the previous file in place; nothing to report.
    (void)PrivateFile::writeAtomically(*path, encodeSignals(list));
}

void StyleLearningService::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_all();
}

void StyleLearningService::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: run() takes an item off before executing it, and m_busy covers
    // that interval.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void StyleLearningService::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty() && m_stopping)
            return;
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // The lock is released while the work runs, so callers of enqueue() never wait for file
        // access.
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}
