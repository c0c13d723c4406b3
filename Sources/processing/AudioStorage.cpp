/*
 * Keeps recordings as private copies under fresh UUID names and flushes each copy to the disk on
 * one worker thread. saveAudioFile registers a future under the file name before the worker job is
 * queued, waitUntilOnDisk looks that future up and waits on it, and the job removes the entry once
 * the result is set. A name without an entry therefore has no flush pending. The table of flushes
 * and the replaceable flush function share one mutex, which is not held during a flush or a wait.
 */
#include "processing/AudioStorage.h"

#include "platform/AppName.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <future>
#include <memory>

namespace AudioStorage {

namespace {

// The flushes under way, by file name; each removes itself when it ends. Never destroyed:
// a flush may still end while the process exits.
struct Flushes {
    QMutex mutex;
    QHash<QString, std::shared_future<Status>> running;
    std::function<Status(const QString&)> flush;
};

Flushes& flushes()
{
    static Flushes* const all = new Flushes;
    return *all;
}

// One worker: the flushes wait on the disk, not on each other's CPU.
QThreadPool& flushPool()
{
    // Never destroyed, like the table of flushes: the destructor of QThreadPool waits for its
    // jobs, so a slow disk would hold up the exit.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("app.zerbkorvel.audio-flush"));
        return p;
    }();
    return *pool;
}

void startFlush(const QString& fileName, const QString& path)
{
    // A std::promise cannot be copied; the shared pointer makes the job copyable and keeps the
    // promise alive after this function returns.
    auto done = std::make_shared<std::promise<Status>>();
    Flushes& all = flushes();
    std::function<Status(const QString&)> flush;
    {
        QMutexLocker lock(&all.mutex);
        // Registered before the job is queued. The other way round, a quick flush could remove its
        // entry before it was inserted, and the entry would then stay for good.
        all.running.insert(fileName, done->get_future().share());
        flush = all.flush ? all.flush : PrivateFile::syncToDisk;
    }
    flushPool().start([fileName, path, done, flush] {
        const Status flushed = flush(path);
        // A copy deleted meanwhile (its run dropped) has nothing left to keep.
        if (!flushed && QFile::exists(path))
            qCWarning(lcRecording, "the recording's copy %s did not reach the disk: %s", qPrintable(fileName),
                      qPrintable(flushed.error()));
        Flushes& all = flushes();
        QMutexLocker lock(&all.mutex);
        // The result is set before the entry goes, both under the lock. Whoever took the future
        // earlier still sees the result, since a shared future keeps its state after the table
        // drops it.
        done->set_value(flushed);
        all.running.remove(fileName);
    });
}

} // namespace

QString audioStorageDirectory()
{
    const QString appFolder = AppPaths::applicationSupportBase() + QLatin1Char('/') + AppName::displayName();
    AppPaths::ensurePrivateFolder(appFolder);
    return AppPaths::ensurePrivateFolder(appFolder + QStringLiteral("/audio"));
}

std::optional<SavedAudioFile> saveAudioFile(const QString& sourcePath)
{
    // Upper-cased before the suffix is added, so ".wav" stays lower-case and the name matches the
    // pattern of isRecordingFileName.
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString destination = audioStorageDirectory() + QLatin1Char('/') + fileName;
    const Status copied = PrivateFile::copyNew(sourcePath, destination);
    if (!copied) {
        qCCritical(lcRecording, "failed to persist audio file %s from %s to %s : %s", qPrintable(fileName),
                   qPrintable(sourcePath), qPrintable(destination), qPrintable(copied.error()));
        return std::nullopt;
    }
    // The copy's row follows after the transcription; the flush runs meanwhile.
    startFlush(fileName, destination);
    return SavedAudioFile{fileName, destination};
}

bool waitUntilOnDisk(const QString& fileName, int boundMs)
{
    std::shared_future<Status> running;
    {
        Flushes& all = flushes();
        QMutexLocker lock(&all.mutex);
        // An unknown name gives a default-made future, which is not valid. The future is copied
        // out so that the wait runs without the lock, which the worker needs to finish.
        running = all.running.value(fileName);
    }
    if (!running.valid())
        return true;
    // Ready says that the flush has ended, not that it succeeded; the Status in the future is not
    // read here. After a timeout the flush goes on, and a later call can wait for it again.
    return running.wait_for(std::chrono::milliseconds(boundMs)) == std::future_status::ready;
}

void setDiskFlushForTesting(std::function<Status(const QString& path)> flush)
{
    Flushes& all = flushes();
    QMutexLocker lock(&all.mutex);
    // Affects only flushes started later: startFlush copies the function for each job.
    all.flush = std::move(flush);
}

void deleteAudioFile(const QString& fileName)
{
    if (!isPlainFileName(fileName)) {
        qCWarning(lcRecording, "Refusing to delete an audio file whose name is not a plain file name");
        return;
    }
    QFile::remove(audioStorageDirectory() + QLatin1Char('/') + fileName);
}

bool isPlainFileName(const QString& fileName)
{
    // ".." is refused anywhere in the name, so "a..b.wav" is not plain either.
    return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QChar(u'\0')) &&
           !fileName.contains(QStringLiteral("..")) && !fileName.startsWith(QLatin1Char('-'));
}

bool isRecordingFileName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    return pattern.match(fileName).hasMatch();
}

QStringList removeRecordingsNotIn(const QSet<QString>& named)
{
    // Looked at, not made: a start with nothing recorded yet leaves no folder behind.
    const QString folder =
        AppPaths::applicationSupportBase() + QLatin1Char('/') + AppName::displayName() + QStringLiteral("/audio");
    QStringList removed;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        // Goes by `named` alone: a recording saved but not yet in the set is removed too, even
        // while its flush runs.
        if (!isRecordingFileName(name) || named.contains(name))
            continue;
        if (QFile::remove(folder + QLatin1Char('/') + name))
            removed.append(name);
    }
    if (!removed.isEmpty())
        qCInfo(lcRecording, "Removed %lld recordings that no run names", qlonglong(removed.size()));
    return removed;
}

} // namespace AudioStorage
