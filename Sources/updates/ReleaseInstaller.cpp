#include "updates/ReleaseInstaller.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ReleaseInstaller {

namespace {

Outcome failure(QString error)
{
    Outcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

Outcome success(QString path, QString cleanUp = {})
{
    Outcome outcome;
    outcome.ok = true;
    outcome.path = std::move(path);
    outcome.cleanUp = std::move(cleanUp);
    return outcome;
}

// The path's components when it is a plain relative path inside the archive ("." parts
// dropped); none for an absolute path, "..", or an empty one.
std::optional<QStringList> safeComponents(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList components;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        components.append(part);
    }
    if (components.isEmpty())
        return std::nullopt;
    return components;
}

// Whether a relative link target, seen from the link's folder, stays inside the tree.
bool linkStaysInside(const QStringList& linkComponents, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList resolved = linkComponents.mid(0, linkComponents.size() - 1);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
    }
    // The top-level folder itself is the copy; a link may not point at or above it.
    return !resolved.isEmpty();
}

QString archiveError(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive cannot be read");
}

bool removeTree(const QString& path)
{
    return path.isEmpty() || !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

} // namespace

// The updater checks a build's key by the header's size, before any libsodium call.
static_assert(publicKeySize == crypto_sign_PUBLICKEYBYTES);

Outcome verifySignature(const QString& filePath, const QByteArray& signature, const QByteArray& publicKey)
{
    if (sodium_init() < 0)
        return failure(QStringLiteral("the signature library cannot start"));
    if (publicKey.size() != publicKeySize)
        return failure(QStringLiteral("this build has no valid release key"));
    if (signature.size() != crypto_sign_BYTES)
        return failure(QStringLiteral("the release signature is malformed"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("the archive cannot be read: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("the archive cannot be read: ") + file.errorString());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<unsigned long long>(bytes.size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return failure(QStringLiteral("the release signature does not match"));
    return success(filePath);
}

Outcome unpack(const QString& archivePath, const QString& destination)
{
    struct archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    struct archive* writer = archive_write_disk_new();
    // The checks below come first; these refuse writing through a link or above the folder
    // once more on the way to disk. Entries are written under absolute paths made here.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                               ARCHIVE_EXTRACT_NO_OVERWRITE);
    const auto closeBoth = [&] {
        archive_read_free(reader);
        archive_write_free(writer);
    };
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader, path.constData(), 65536) != ARCHIVE_OK) {
        const QString error = archiveError(reader);
        closeBoth();
        return failure(QStringLiteral("the archive cannot be opened: ") + error);
    }

    const QString root = QDir(destination).absolutePath();
    QSet<QString> topLevel;
    struct archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                  : archive_entry_pathname(entry));
        const std::optional<QStringList> components = safeComponents(name);
        if (!components) {
            closeBoth();
            return failure(QStringLiteral("the archive holds a path outside its folder: ") + name);
        }
        if (archive_entry_hardlink(entry)) {
            closeBoth();
            return failure(QStringLiteral("the archive holds a hard link: ") + name);
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            if (!linkStaysInside(*components, target)) {
                closeBoth();
                return failure(QStringLiteral("the archive holds a link that points outside: ") + name);
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            closeBoth();
            return failure(QStringLiteral("the archive holds a device or other special file: ") + name);
        }
        if (components->size() == 1 && type != AE_IFDIR) {
            closeBoth();
            return failure(QStringLiteral("the archive holds a file beside its folder: ") + name);
        }
        topLevel.insert(components->first());
        if (topLevel.size() > 1) {
            closeBoth();
            return failure(QStringLiteral("the archive holds more than one top-level folder"));
        }
        // No set-id bits and nothing writable by others, whatever the archive says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + components->join(QLatin1Char('/')));
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            const QString error = archiveError(writer);
            closeBoth();
            return failure(QStringLiteral("the archive cannot be unpacked: ") + error);
        }
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = ARCHIVE_OK;
            while ((r = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                    const QString error = archiveError(writer);
                    closeBoth();
                    return failure(QStringLiteral("the archive cannot be unpacked: ") + error);
                }
            }
            if (r != ARCHIVE_EOF) {
                const QString error = archiveError(reader);
                closeBoth();
                return failure(QStringLiteral("the archive is damaged: ") + error);
            }
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
            const QString error = archiveError(writer);
            closeBoth();
            return failure(QStringLiteral("the archive cannot be unpacked: ") + error);
        }
    }
    if (status != ARCHIVE_EOF) {
        const QString error = archiveError(reader);
        closeBoth();
        return failure(QStringLiteral("the archive is damaged: ") + error);
    }
    closeBoth();
    if (topLevel.isEmpty())
        return failure(QStringLiteral("the archive is empty"));
    return success(root + QLatin1Char('/') + *topLevel.begin());
}

Outcome prepare(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                const QString& installedCopy, const QString& announcedVersion)
{
    const Outcome verified = verifySignature(archivePath, signature, publicKey);
    if (!verified.ok)
        return verified;

    const QFileInfo copy(installedCopy);
    const QString folder = copy.absolutePath() + QStringLiteral("/.") + copy.fileName() + QStringLiteral("-staged-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0)
        return failure(QStringLiteral("the staging folder cannot be created: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));

    Outcome unpacked = unpack(archivePath, folder);
    if (!unpacked.ok) {
        removeTree(folder);
        return unpacked;
    }
    const std::optional<QString> version = copyVersion(unpacked.path);
    if (!version || *version != announcedVersion) {
        removeTree(folder);
        return failure(QStringLiteral("the archive holds version \"%1\" instead of %2")
                           .arg(version.value_or(QStringLiteral("(none)")), announcedVersion));
    }
    const QFileInfo executable(unpacked.path + QLatin1Char('/') + QLatin1String(executableName));
    if (!executable.isFile() || !executable.isExecutable()) {
        removeTree(folder);
        return failure(QStringLiteral("the archive holds no program"));
    }
    unpacked.cleanUp = folder;
    return unpacked;
}

std::optional<QString> copyVersion(const QString& copyPath)
{
    QFile file(copyPath + QLatin1Char('/') + QLatin1String(versionFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(256)).trimmed();
}

std::optional<QString> installedCopyOf(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    const QString folder = executable.absolutePath();
    if (!QFileInfo(folder + QLatin1Char('/') + QLatin1String(versionFileName)).isFile())
        return std::nullopt;
    return folder;
}

bool canReplace(const QString& copyPath)
{
    const QFileInfo copy(copyPath);
    const QByteArray self = QFile::encodeName(copy.absoluteFilePath());
    const QByteArray parent = QFile::encodeName(copy.absolutePath());
    // A copy someone else owns (a package manager's) is left to its owner.
    return copy.isDir() && copy.ownerId() == ::geteuid() && ::access(self.constData(), W_OK) == 0 &&
           ::access(parent.constData(), W_OK) == 0;
}

QString backupPath(const QString& installedCopy)
{
    return installedCopy + QStringLiteral(".bak");
}

Outcome swap(const QString& installedCopy, const QString& stagedCopy)
{
    const QString backup = backupPath(installedCopy);
    // A backup left by an earlier attempt would make the first rename fail.
    if (QFileInfo::exists(backup) && !removeTree(backup))
        return failure(QStringLiteral("an old backup cannot be removed: ") + backup);
    const QByteArray installed = QFile::encodeName(installedCopy);
    const QByteArray staged = QFile::encodeName(stagedCopy);
    const QByteArray saved = QFile::encodeName(backup);
    if (std::rename(installed.constData(), saved.constData()) != 0)
        return failure(QStringLiteral("the installed copy cannot be moved aside: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(staged.constData(), installed.constData()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        // The installed path is free again: the old copy goes back to exactly where it was.
        std::rename(saved.constData(), installed.constData());
        return failure(QStringLiteral("the new copy cannot be moved in place: ") + error);
    }
    return success(installedCopy);
}

Outcome rollBack(const QString& installedCopy, const QString& stagedCopy)
{
    const QByteArray installed = QFile::encodeName(installedCopy);
    const QByteArray staged = QFile::encodeName(stagedCopy);
    const QByteArray saved = QFile::encodeName(backupPath(installedCopy));
    // First the new copy out of the way, so the backup is not moved into it.
    if (std::rename(installed.constData(), staged.constData()) != 0)
        return failure(QStringLiteral("the new copy cannot be moved back: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(saved.constData(), installed.constData()) != 0)
        return failure(QStringLiteral("the old copy cannot be put back: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    return success(installedCopy);
}

void waitForReplacedProcess(const QStringList& arguments, int timeoutMs)
{
    // First tell the old copy that this one came up; it gives up its place only then.
    const qsizetype ready = arguments.indexOf(QStringLiteral("--update-ready"));
    if (ready >= 0 && ready + 1 < arguments.size()) {
        const QByteArray marker = QFile::encodeName(arguments.at(ready + 1));
        const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    const qsizetype at = arguments.indexOf(QStringLiteral("--after-update"));
    if (at < 0 || at + 1 >= arguments.size())
        return;
    bool ok = false;
    const qint64 pid = arguments.at(at + 1).toLongLong(&ok);
    if (!ok || pid <= 1 || pid == qint64(::getpid()))
        return;
    QDeadlineTimer deadline(timeoutMs);
    while (::kill(pid_t(pid), 0) == 0 && !deadline.hasExpired())
        QThread::msleep(50);
}

} // namespace ReleaseInstaller
