#include "platform/x11/X11Clipboard.h"

#include "platform/Logging.h"
#include "platform/x11/X11RestoredContents.h"
#include "platform/x11/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>

namespace {

void logGaps(const QByteArray& selection, const X11SelectionReader::Result& read, int deadlineMs)
{
    if (!read.late.isEmpty()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral(
                                               "%1 formats of %2 did not arrive within %3 ms and are left out: %4")
                                               .arg(read.late.size())
                                               .arg(QString::fromLatin1(selection))
                                               .arg(deadlineMs)
                                               .arg(read.late.join(QStringLiteral(", ")));
    }
    if (!read.tooLarge.isEmpty()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("%1 formats of %2 went past %3 MB and are left out: %4")
                                               .arg(read.tooLarge.size())
                                               .arg(QString::fromLatin1(selection))
                                               .arg(X11SelectionReader::maxReadBytes / (1024 * 1024))
                                               .arg(read.tooLarge.join(QStringLiteral(", ")));
    }
    if (read.late.isEmpty() && read.owned && !read.listed) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("%1 has an owner that did not list its formats within %2 ms; nothing kept")
                   .arg(QString::fromLatin1(selection))
                   .arg(deadlineMs);
    }
    if (read.changed)
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("%1 kept changing owner during the read").arg(QString::fromLatin1(selection));
}

} // namespace

namespace {
std::atomic<int> liveReaderThreads{0};
} // namespace

// A read made ahead of time; the reader thread holds it as long as it runs.
struct X11Clipboard::Prepared {
    // When the first of a run of reads began (the lifetime counts from it). Its own bound
    // counts from when the reader thread starts it.
    std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    X11SelectionReader::Result result;
    X11SelectionReader::Progress progress;

    void finish(X11SelectionReader::Result read)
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
};

// The one reader thread of a selection, shared with it: the read it is to make next. A
// thread runs while there is a read to make and ends when there is none.
struct X11Clipboard::Readers {
    std::mutex mutex;
    std::shared_ptr<Prepared> next;
    bool running = false;
};

int X11Clipboard::liveReaders()
{
    return liveReaderThreads.load();
}

X11Clipboard::X11Clipboard(Selection selection, QObject* parent)
    : Clipboard(parent), m_clipboard(QGuiApplication::clipboard()),
      m_mode(selection == Selection::primary ? QClipboard::Selection : QClipboard::Clipboard),
      m_readers(std::make_shared<Readers>())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != m_mode)
            return;
        ++m_changeCount;
        // Copied anew while a read was prepared: that read is of the old contents, and it
        // stops, so that the read of the new ones is not queued behind it.
        if (m_prepared) {
            // Counted from the first read, so that a run of copies does not keep it alive.
            const auto begun = m_prepared->begun;
            m_prepared->progress.cancel();
            m_prepared.reset();
            if (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(preparedLifetimeMs)) {
                prepareSnapshot();
                if (m_prepared)
                    m_prepared->begun = begun;
            }
        }
        Q_EMIT changed();
    });
}

// A read still under way is told to stop and ends on its own; nothing waits for it.
X11Clipboard::~X11Clipboard()
{
    if (m_prepared)
        m_prepared->progress.cancel();
    std::lock_guard lock(m_readers->mutex);
    m_readers->next.reset();
}

bool X11Clipboard::preparedReadDone() const
{
    return m_prepared && m_prepared->isDone();
}

bool X11Clipboard::preparedReadUnderWay() const
{
    return m_prepared && !m_prepared->isDone() &&
           !m_prepared->progress.stalled(std::chrono::milliseconds(stallMs));
}

bool X11Clipboard::othersOwn() const
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    return m_mode == QClipboard::Selection ? !m_clipboard->ownsSelection() : !m_clipboard->ownsClipboard();
}

QByteArray X11Clipboard::selectionName() const
{
    return m_mode == QClipboard::Selection ? QByteArray("PRIMARY") : QByteArray("CLIPBOARD");
}

void X11Clipboard::prepareSnapshot()
{
    // A newer owner supersedes the read of the older one.
    if (m_prepared)
        m_prepared->progress.cancel();
    m_prepared.reset();
    if (!othersOwn())
        return;
    auto prepared = std::make_shared<Prepared>();
    m_prepared = prepared;
    std::lock_guard lock(m_readers->mutex);
    m_readers->next = prepared;
    if (m_readers->running)
        return; // the thread reading now takes this one once its cancelled read has ended
    m_readers->running = true;
    ++liveReaderThreads;
    std::thread([readers = m_readers, selection = selectionName()] {
        for (;;) {
            std::shared_ptr<Prepared> prepared;
            {
                std::lock_guard lock(readers->mutex);
                prepared = std::exchange(readers->next, nullptr);
                if (!prepared) {
                    readers->running = false;
                    --liveReaderThreads;
                    return;
                }
            }
            if (prepared->progress.cancelled()) {
                prepared->finish({});
                continue;
            }
            // Its whole bound from now, and alive from now: a read queued behind a
            // cancelled one has not yet looked at its owner.
            prepared->progress.sawLife();
            prepared->finish(
                X11SelectionReader::read(QByteArray(), selection, preparedDeadlineMs, &prepared->progress));
        }
    }).detach();
}

QList<Clipboard::Item> X11Clipboard::items()
{
    m_gaps = {};
    const std::shared_ptr<Prepared> prepared = std::exchange(m_prepared, nullptr);
    if (othersOwn()) {
        const QByteArray selection = selectionName();
        std::optional<X11SelectionReader::Result> read;
        int deadlineMs = preparedDeadlineMs;
        if (prepared && !prepared->isDone() && prepared->progress.stalled(std::chrono::milliseconds(stallMs))) {
            // Its owner has stopped answering: asking it again would only wait once more.
            prepared->progress.cancel();
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("%1 has an owner that stopped answering; nothing kept").arg(QString::fromLatin1(selection));
            m_gaps.unlisted = true;
            return {};
        }
        if (prepared) {
            std::unique_lock lock(prepared->mutex);
            if (prepared->doneChanged.wait_for(lock, std::chrono::milliseconds(deliveryWaitMs),
                                               [&] { return prepared->done; })) {
                read = prepared->result;
            } else {
                qCInfo(lcPlatform, "The read of %s made ahead is not done yet; reading now", selection.constData());
                prepared->progress.cancel();
            }
        }
        std::optional<X11SelectionReader::Result> ahead;
        // A read ahead that found no owner stands while there is still none: the usual
        // case after a restore with nothing to put back, where reading again would only
        // open another connection inside the paste's wait.
        if (read && (read->changed || !X11SelectionReader::currentOwner(QByteArray(), selection, ownerCheckMs,
                                                                         read->owner.timestamp != 0)
                                               .sameAs(read->owner))) {
            qCInfo(lcPlatform, "%s has another owner since it was read ahead; reading again", selection.constData());
            ahead = std::exchange(read, std::nullopt);
        }
        if (!read) {
            read = X11SelectionReader::read(QByteArray(), selection, snapshotDeadlineMs);
            deadlineMs = snapshotDeadlineMs;
            // On a busy machine the quick look at the owner can go unanswered. A read that
            // misses formats but finds the owner read ahead takes the whole read ahead.
            if (ahead && (!read->late.isEmpty() || !read->listed) && X11SelectionReader::readAheadHolds(*ahead, *read)) {
                qCInfo(lcPlatform, "%s still has the owner it was read ahead from; that read is kept",
                       selection.constData());
                read = std::move(ahead);
                deadlineMs = preparedDeadlineMs;
            }
        }
        logGaps(selection, *read, deadlineMs);
        m_gaps.formats = read->late + read->tooLarge;
        m_gaps.unlisted = read->owned && !read->listed;
        if (read->item.isEmpty())
            return {};
        return {read->item};
    }
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Mode(m_mode));
    if (!mime)
        return {};
    // Contents put back after a delivery: as they were read, not as Qt names them.
    if (const auto* restored = dynamic_cast<const X11RestoredContents*>(mime))
        return restored->item().isEmpty() ? QList<Item>{} : QList<Item>{restored->item()};
    const QStringList formats = mime->formats();
    if (formats.isEmpty())
        return {};
    Item item;
    for (const QString& format : formats) {
        if (!X11SelectionReader::worthReading(format, formats))
            continue;
        // The owner's answer is the value; a format it does not deliver is left out.
        const QByteArray data = mime->data(format);
        if (!data.isEmpty())
            item.append({format, data});
    }
    return {item};
}

void X11Clipboard::writeItems(const QList<Item>& items)
{
    if (items.isEmpty()) {
        m_clipboard->clear(QClipboard::Mode(m_mode));
        return;
    }
    if (items.size() > 1)
        qCInfo(lcPlatform, "The clipboard holds one item; %lld items are merged into it", qlonglong(items.size()));
    Item merged;
    QSet<QString> written;
    for (const Item& item : items) {
        for (const Representation& representation : item) {
            if (written.contains(representation.type))
                continue;
            written.insert(representation.type);
            merged.append(representation);
        }
    }
    // The clipboard owns the data from here on; it and the contents serve other programs.
    m_clipboard->setMimeData(new X11RestoredContents(merged, QClipboard::Mode(m_mode)), QClipboard::Mode(m_mode));
}

void X11Clipboard::writeText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    m_clipboard->setMimeData(mime, QClipboard::Mode(m_mode));
}
