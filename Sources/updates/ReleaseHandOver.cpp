#include "updates/ReleaseInstaller.h"
#include "updates/ReleaseInstallerDetail.h"

#include "platform/Logging.h"
#include "platform/ProcessIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

// The hand-over half of an update: the record of a swap, the swap itself, and what a
// later start makes of a hand-over left unfinished.
namespace ReleaseInstaller {

using namespace detail;

namespace {

const QString uuidPattern = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A plain name of one folder entry, nothing that climbs or descends.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n'));
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isOurFolder(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::geteuid();
}

// The staging folders beside the copy that are ours by name and owner.
QFileInfoList stagingFolders(const QString& installedCopy)
{
    const QFileInfo copy(installedCopy);
    const QRegularExpression ours(QStringLiteral("^\\.") + QRegularExpression::escape(copy.fileName()) +
                                  QStringLiteral("-staged-") + uuidPattern + QStringLiteral("$"));
    QFileInfoList found;
    const QFileInfoList entries =
        QDir(copy.absolutePath())
            .entryInfoList({QStringLiteral(".") + copy.fileName() + QStringLiteral("-staged-*")},
                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (ours.match(entry.fileName()).hasMatch() && isOurFolder(entry))
            found.append(entry);
    }
    return found;
}

// A kept backup gets a name the user sees, beside the copy.
void keepInSight(const QString& backup, const QString& installedCopy)
{
    const QString base = installedCopy + QStringLiteral(" (до обновления)");
    QString target = base;
    for (int n = 2; exists(target) && n < 100; ++n)
        target = base + QStringLiteral(" %1").arg(n);
    if (exists(target) ||
        std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData()) != 0)
        qCWarning(lcApp, "Release install: the kept backup stays as %s", qUtf8Printable(backup));
}

} // namespace

bool processRuns(const QString& identity)
{
    const QStringList parts = identity.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const qint64 pid = parts.at(1).toLongLong(&ok);
    return ok && pid > 0 && processIdentity(pid) == identity;
}

QString HandOver::startedMarker() const
{
    return stagingFolder + QLatin1Char('/') + QLatin1String(startedMarkerName);
}

std::optional<HandOver> readHandOver(const QString& stagingFolder)
{
    const QString path = stagingFolder + QLatin1Char('/') + QLatin1String(handOverRecordName);
    QFile file(path);
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    for (const QByteArray& line : file.read(8192).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    const QString copyName = values.value(QStringLiteral("copy"));
    const QString staged = values.value(QStringLiteral("staged"));
    const QString backup = values.value(QStringLiteral("backup"));
    const QFileInfo staging(stagingFolder);
    const QRegularExpression backupName(QStringLiteral("^\\.") + QRegularExpression::escape(copyName) +
                                        QStringLiteral("-backup-") + uuidPattern + QStringLiteral("$"));
    if (!isPlainName(copyName) || !isPlainName(staged) || !backupName.match(backup).hasMatch())
        return std::nullopt;
    HandOver handOver;
    handOver.installedCopy = staging.absolutePath() + QLatin1Char('/') + copyName;
    handOver.stagingFolder = staging.absoluteFilePath();
    handOver.stagedCopy = handOver.stagingFolder + QLatin1Char('/') + staged;
    handOver.backup = staging.absolutePath() + QLatin1Char('/') + backup;
    handOver.waitingProcess = values.value(QStringLiteral("process"));
    return handOver;
}

Outcome recordHandOver(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder,
                       const QString& waitingProcess, HandOver* handOver)
{
    // Looked at again right before the hand-over: what was put in since the install began
    // would leave with the old copy.
    if (const std::optional<QString> reason = notAReleaseCopy(installedCopy))
        return failure(*reason);
    const QFileInfo copy(installedCopy);
    HandOver h;
    h.installedCopy = copy.absoluteFilePath();
    h.stagingFolder = QFileInfo(stagingFolder).absoluteFilePath();
    h.stagedCopy = QFileInfo(stagedCopy).absoluteFilePath();
    h.backup = copy.absolutePath() + QStringLiteral("/.") + copy.fileName() + QStringLiteral("-backup-") + freshUuid();
    h.waitingProcess = waitingProcess;
    const QString stagedName = h.stagedCopy.mid(h.stagingFolder.size() + 1);
    if (!h.stagedCopy.startsWith(h.stagingFolder + QLatin1Char('/')) || !isPlainName(stagedName))
        return failure(QStringLiteral("новая версия лежит не в своей папке"));

    // Recorded before anything moves, so a start after a crash knows what it finds.
    const QByteArray record = "copy=" + copy.fileName().toUtf8() + "\nstaged=" + stagedName.toUtf8() +
                              "\nbackup=" + QFileInfo(h.backup).fileName().toUtf8() +
                              "\nprocess=" + waitingProcess.toUtf8() + "\n";
    const QByteArray recordPath =
        QFile::encodeName(h.stagingFolder + QLatin1Char('/') + QLatin1String(handOverRecordName));
    const int fd = ::open(recordPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(QStringLiteral("не записывается запись об обновлении: ") + systemError("open"));
    const bool written = ::write(fd, record.constData(), size_t(record.size())) == record.size() && ::fsync(fd) == 0;
    const QString writeError = written ? QString() : systemError("write");
    ::close(fd);
    if (!written)
        return failure(QStringLiteral("не записывается запись об обновлении: ") + writeError);
    if (handOver)
        *handOver = h;
    return success(h.installedCopy);
}

Outcome swapIn(const HandOver& h)
{
    const QByteArray installed = QFile::encodeName(h.installedCopy);
    const QByteArray staged = QFile::encodeName(h.stagedCopy);
    const QByteArray saved = QFile::encodeName(h.backup);
    if (std::rename(installed.constData(), saved.constData()) != 0)
        return failure(QStringLiteral("установленная версия не отодвигается: ") + systemError("rename"));
    if (std::rename(staged.constData(), installed.constData()) != 0) {
        const QString error = systemError("rename");
        // The installed path is free again: the old copy goes back to exactly where it was.
        std::rename(saved.constData(), installed.constData());
        return failure(QStringLiteral("новая версия не встаёт на место: ") + error);
    }
    return success(h.installedCopy);
}

Outcome swap(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder,
             const QString& waitingProcess, HandOver* handOver)
{
    HandOver h;
    const Outcome recorded = recordHandOver(installedCopy, stagedCopy, stagingFolder, waitingProcess, &h);
    if (!recorded.ok)
        return recorded;
    const Outcome swapped = swapIn(h);
    if (swapped.ok && handOver)
        *handOver = h;
    return swapped;
}

Outcome rollBack(const HandOver& handOver)
{
    const QByteArray installed = QFile::encodeName(handOver.installedCopy);
    const QByteArray staged = QFile::encodeName(handOver.stagedCopy);
    const QByteArray saved = QFile::encodeName(handOver.backup);
    // First the new copy out of the way, so the backup is not moved into it.
    if (std::rename(installed.constData(), staged.constData()) != 0)
        return failure(QStringLiteral("новая версия не убирается: ") + systemError("rename"));
    if (std::rename(saved.constData(), installed.constData()) != 0)
        return failure(QStringLiteral("старая версия не возвращается на место: ") + systemError("rename"));
    return success(handOver.installedCopy);
}

Outcome finish(const HandOver& handOver)
{
    Outcome outcome = success(handOver.installedCopy);
    if (exists(handOver.backup)) {
        // Looked at again before it goes: a file put in the old folder since is the user's.
        if (const std::optional<QString> reason = notAReleaseCopy(handOver.backup)) {
            qCWarning(lcApp, "Release install: the old copy is kept: %s", qUtf8Printable(*reason));
            keepInSight(handOver.backup, handOver.installedCopy);
            outcome = failure(QStringLiteral("старая версия оставлена рядом: ") + *reason);
        } else if (!removeTree(handOver.backup)) {
            outcome = failure(QStringLiteral("старая версия не удаляется"));
        }
    }
    removeTree(handOver.stagingFolder);
    return outcome;
}

void finishUnfinishedHandOvers(const QString& installedCopy, const QString& runningCopy)
{
    if (installedCopy.isEmpty())
        return;
    const QString running = runningCopy.isEmpty() ? QString() : QFileInfo(runningCopy).absoluteFilePath();
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QFileInfo& folder : stagingFolders(installedCopy)) {
        const std::optional<HandOver> handOver = readHandOver(folder.absoluteFilePath());
        if (!handOver) {
            // An install that never got to its swap (a crash while unpacking): a day old,
            // so one under way now is spared.
            if (folder.lastModified().toUTC() < dayAgo)
                removeTree(folder.absoluteFilePath());
            continue;
        }
        // Its process still waits for the new copy and decides.
        if (processRuns(handOver->waitingProcess))
            continue;
        const bool backupThere = exists(handOver->backup);
        if (!running.isEmpty() && handOver->stagedCopy == running) {
            // The caller is this hand-over's new copy, up, and its old copy ended before
            // moving it in: it takes the installed place now.
            if (!backupThere && exists(handOver->stagedCopy) && QFileInfo::exists(handOver->startedMarker())) {
                qCInfo(lcApp, "Release install: the new copy moves itself in");
                const Outcome swapped = swapIn(*handOver);
                if (!swapped.ok)
                    qCWarning(lcApp, "Release install: %s", qUtf8Printable(swapped.error));
                else
                    finish(*handOver);
            } else if (backupThere && !exists(handOver->installedCopy)) {
                qCInfo(lcApp, "Release install: an interrupted move-in is completed");
                if (std::rename(QFile::encodeName(handOver->stagedCopy).constData(),
                                QFile::encodeName(handOver->installedCopy).constData()) == 0)
                    finish(*handOver);
            } else if (backupThere) {
                finish(*handOver);
            }
            continue;
        }
        if (backupThere && !exists(handOver->installedCopy)) {
            // Stopped between its two moves: the old copy goes back.
            qCInfo(lcApp, "Release install: an interrupted hand-over is undone");
            std::rename(QFile::encodeName(handOver->backup).constData(),
                        QFile::encodeName(handOver->installedCopy).constData());
            removeTree(handOver->stagingFolder);
        } else if (backupThere) {
            // The new copy is in place and came up (it is the one calling).
            qCInfo(lcApp, "Release install: an unfinished hand-over is finished");
            finish(*handOver);
        } else {
            // Never moved in (its new copy did not come up, or its old copy ended before
            // moving it), or rolled back: the copy in place is the one that works, and the
            // unused new copy goes.
            removeTree(handOver->stagingFolder);
        }
    }
}

bool handOverUnderWay(const QString& installedCopy)
{
    for (const QFileInfo& folder : stagingFolders(installedCopy)) {
        const std::optional<HandOver> handOver = readHandOver(folder.absoluteFilePath());
        if (handOver && processRuns(handOver->waitingProcess))
            return true;
    }
    return false;
}

std::optional<HandOver> handOverOf(const QStringList& arguments)
{
    const qsizetype ready = arguments.indexOf(QStringLiteral("--update-ready"));
    if (ready < 0 || ready + 1 >= arguments.size())
        return std::nullopt;
    const QFileInfo marker(arguments.at(ready + 1));
    if (marker.fileName() != QLatin1String(startedMarkerName))
        return std::nullopt;
    std::optional<HandOver> handOver = readHandOver(marker.absolutePath());
    if (!handOver || handOver->startedMarker() != marker.absoluteFilePath())
        return std::nullopt;
    return handOver;
}

std::optional<qint64> replacedProcess(const QStringList& arguments)
{
    const qsizetype after = arguments.indexOf(QStringLiteral("--after-update"));
    if (after < 0 || after + 1 >= arguments.size())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = arguments.at(after + 1).toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

void confirmStarted(const QStringList& arguments)
{
    const qsizetype ready = arguments.indexOf(QStringLiteral("--update-ready"));
    if (ready < 0 || ready + 1 >= arguments.size())
        return;
    const QByteArray marker = QFile::encodeName(arguments.at(ready + 1));
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace ReleaseInstaller
