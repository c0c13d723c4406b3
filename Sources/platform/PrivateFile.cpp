/*
 * Creates files that are private to their owner and gets them onto the disk with plain POSIX
 * calls, reporting each outcome as a Status. The two writers share one path: create a new file
 * exclusively, push the bytes through writeAll, close it, and remove it again if a step failed.
 * The text of the first failure is kept in a local string that also steers the later steps, empty
 * meaning that nothing has failed so far. Folders are synced after the file, because a name is
 * stored in its folder and not in the file.
 */
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace PrivateFile {

namespace {

// Reads errno as the last failed call left it, so call it before any other system call, such as a
// close, can overwrite it.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked: of 100 bytes with 60 taken, the next round
        // starts 60 further on with 40 left.
        data += n;
        size -= n;
    }
    return true;
}

Status syncFolderOf(const QString& path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Status::failure(errnoText());
    QString failure;
    if (::fsync(folder) != 0)
        failure = errnoText();
    ::close(folder);
    return failure.isEmpty() ? Status::success() : Status::failure(failure);
}

} // namespace

Status writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    // mkstemp creates the file with O_EXCL and mode 0600.
    QByteArray pattern =
        QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp fills in the X's in place, so from here on pattern holds the real name that the
    // rename and the unlink need. The file sits in the target's own folder because a rename cannot
    // cross file systems.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return Status::failure(errnoText());
    QString failure;
    // Synced before the rename, or a power cut could leave the target's name on contents that
    // never reached the disk.
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
        failure = errnoText();
    if (::close(fd) != 0 && failure.isEmpty())
        failure = errnoText();
    if (failure.isEmpty() && ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errnoText();
    if (!failure.isEmpty()) {
        ::unlink(pattern.constData());
        return Status::failure(failure);
    }
    // The new name on the disk too, so that a power cut after a save (a setting changed
    // just before a quit) does not bring the old file back. The contents are already in
    // place: a folder that cannot be synced fails nothing.
    (void)syncFolderOf(path);
    return Status::success();
}

Status copyNew(const QString& source, const QString& destination, CopySync sync)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Status::failure(errnoText());
    const QByteArray destName = QFile::encodeName(destination);
    // O_EXCL makes an existing destination fail here, so the unlink further down can only hit a
    // file this call created.
    const int out = ::open(destName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const QString failure = errnoText();
        ::close(in);
        return Status::failure(failure);
    }
    QString failure;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errnoText();
            break;
        }
        if (!writeAll(out, buffer, n)) {
            failure = errnoText();
            break;
        }
    }
    ::close(in);
    // Synced before the close, so that its failure still shows.
    if (failure.isEmpty() && sync == CopySync::beforeReturn && ::fdatasync(out) != 0)
        failure = errnoText();
    if (::close(out) != 0 && failure.isEmpty())
        failure = errnoText();
    if (failure.isEmpty() && sync == CopySync::beforeReturn) {
        const Status named = syncFolderOf(destination);
        if (!named)
            failure = named.error();
    }
    if (!failure.isEmpty()) {
        ::unlink(destName.constData());
        return Status::failure(failure);
    }
    return Status::success();
}

Status syncToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errnoText());
    QString failure;
    if (::fdatasync(fd) != 0)
        failure = errnoText();
    ::close(fd);
    if (!failure.isEmpty())
        return Status::failure(failure);
    // Here a folder that cannot be synced is a failure, unlike in writeAtomically, since being on
    // the disk is all the caller asked for.
    return syncFolderOf(path);
}

} // namespace PrivateFile
