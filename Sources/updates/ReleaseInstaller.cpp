#include "updates/ReleaseInstaller.h"

#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// What the archive has unpacked so far, to resolve link targets as the file system will:
// the folders made and, for each link, where it leads (both as components from the top).
struct UnpackedTree {
    QSet<QString> folders;
    QHash<QString, QStringList> links;

    // Where `target`, seen from the folder `from`, leads; none when it leaves the tree, or
    // when it climbs ("..") out of a component not unpacked yet, whose meaning a later
    // entry could still change.
    std::optional<QStringList> resolve(const QStringList& from, const QString& target) const
    {
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
            return std::nullopt;
        QStringList resolved = from;
        bool settled = true; // every component so far is a folder or link already unpacked
        for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                if (!settled || resolved.size() <= 1)
                    return std::nullopt;
                resolved.removeLast();
                continue;
            }
            resolved.append(part);
            const QString key = resolved.join(QLatin1Char('/'));
            if (const auto link = links.constFind(key); link != links.constEnd())
                resolved = *link;
            else if (!folders.contains(key))
                settled = false;
        }
        // The top-level folder is the copy; a link may not point at it or above it.
        if (resolved.size() < 2)
            return std::nullopt;
        return resolved;
    }
};

// libarchive's own words are English: they go to the log, the user reads ours.
QString logged(struct archive* a, QString text)
{
    const char* detail = archive_error_string(a);
    qCWarning(lcApp, "Release archive: %s", detail ? detail : "no detail");
    return text;
}

// A write to disk that failed; a full disk says so.
QString unpackWriteFailure(struct archive* writer)
{
    const int error = archive_errno(writer);
    const QString text = logged(writer, QStringLiteral("архив не распаковывается"));
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("на диске нет места");
    return text;
}

QString systemError(const char* what)
{
    qCWarning(lcApp, "Release install: %s: %s", what, std::strerror(errno));
    switch (errno) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EXDEV:
        return QStringLiteral("папки на разных дисках");
    default:
        return QStringLiteral("системная ошибка %1").arg(errno);
    }
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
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
        return failure(QStringLiteral("не запускается библиотека подписей"));
    if (publicKey.size() != publicKeySize)
        return failure(QStringLiteral("в этой сборке нет ключа релизов"));
    if (signature.size() != crypto_sign_BYTES)
        return failure(QStringLiteral("подпись релиза повреждена"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("архив не читается"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("архив не читается"));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<unsigned long long>(bytes.size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return failure(QStringLiteral("подпись релиза не совпадает"));
    return success(filePath);
}

namespace {

Outcome unpackFrom(struct archive* reader, const QString& destination, qint64 sizeLimit)
{
    struct archive* writer = archive_write_disk_new();
    // The checks below come first; these refuse writing through a link or above the folder
    // once more on the way to disk. Entries are written under absolute paths made here.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                               ARCHIVE_EXTRACT_NO_OVERWRITE);
    const auto fail = [&](QString error) {
        archive_read_free(reader);
        archive_write_free(writer);
        return failure(std::move(error));
    };

    const QString root = QDir(destination).absolutePath();
    QSet<QString> topLevel;
    UnpackedTree tree;
    qint64 unpackedSize = 0;
    struct archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        const QString name = QString::fromUtf8(utf8 ? utf8 : (raw ? raw : ""));
        const std::optional<QStringList> components = safeComponents(name);
        if (!components)
            return fail(QStringLiteral("в архиве есть путь за пределами его папки"));
        if (archive_entry_hardlink(entry))
            return fail(QStringLiteral("в архиве есть жёсткая ссылка"));
        const mode_t type = archive_entry_filetype(entry);
        const QString key = components->join(QLatin1Char('/'));
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(entry);
            const std::optional<QStringList> resolved =
                tree.resolve(components->mid(0, components->size() - 1), QString::fromUtf8(target ? target : ""));
            if (!resolved)
                return fail(QStringLiteral("в архиве есть ссылка, ведущая наружу"));
            tree.links.insert(key, *resolved);
        } else if (type == AE_IFDIR) {
            tree.folders.insert(key);
        } else if (type != AE_IFREG) {
            return fail(QStringLiteral("в архиве есть устройство или другой особый файл"));
        }
        if (components->size() == 1 && type != AE_IFDIR)
            return fail(QStringLiteral("в архиве есть файл рядом с его папкой"));
        // The folders on the way are made by the writer if the archive does not list them.
        for (qsizetype i = 1; i < components->size(); ++i)
            tree.folders.insert(components->mid(0, i).join(QLatin1Char('/')));
        topLevel.insert(components->first());
        if (topLevel.size() > 1)
            return fail(QStringLiteral("в архиве больше одной папки верхнего уровня"));
        if (type == AE_IFREG) {
            const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (declared < 0 || declared > sizeLimit - unpackedSize)
                return fail(QStringLiteral("архив распаковывается больше чем в %1 МБ")
                                .arg(std::max<qint64>(1, sizeLimit / (1024 * 1024))));
        }
        // No set-id bits and nothing writable by others, whatever the archive says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + key);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            return fail(unpackWriteFailure(writer));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = ARCHIVE_OK;
            qint64 entryEnd = 0;
            while ((r = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
                // Sparse pieces count with the holes before them: that is what the disk holds.
                entryEnd = std::max<qint64>(entryEnd, qint64(offset) + qint64(size));
                if (offset < 0 || entryEnd > sizeLimit - unpackedSize)
                    return fail(QStringLiteral("архив распаковывается больше чем в %1 МБ")
                                    .arg(std::max<qint64>(1, sizeLimit / (1024 * 1024))));
                if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
                    return fail(unpackWriteFailure(writer));
            }
            if (r != ARCHIVE_EOF)
                return fail(logged(reader, QStringLiteral("архив повреждён")));
            unpackedSize += entryEnd;
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK)
            return fail(unpackWriteFailure(writer));
    }
    if (status != ARCHIVE_EOF)
        return fail(logged(reader, QStringLiteral("архив повреждён")));
    archive_read_free(reader);
    archive_write_free(writer);
    if (topLevel.isEmpty())
        return failure(QStringLiteral("архив пуст"));
    return success(root + QLatin1Char('/') + *topLevel.begin());
}

} // namespace

Outcome unpack(const QString& archivePath, const QString& destination, qint64 sizeLimit)
{
    struct archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader, path.constData(), 65536) != ARCHIVE_OK) {
        const QString error = logged(reader, QStringLiteral("архив не открывается"));
        archive_read_free(reader);
        return failure(error);
    }
    return unpackFrom(reader, destination, sizeLimit);
}

Outcome unpackMemory(const QByteArray& archive, const QString& destination, qint64 sizeLimit)
{
    struct archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    if (archive_read_open_memory(reader, archive.constData(), size_t(archive.size())) != ARCHIVE_OK) {
        const QString error = logged(reader, QStringLiteral("архив не открывается"));
        archive_read_free(reader);
        return failure(error);
    }
    return unpackFrom(reader, destination, sizeLimit);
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
        return failure(QStringLiteral("не создаётся папка для новой версии: ") + systemError("mkdir"));

    Outcome unpacked = unpack(archivePath, folder);
    if (!unpacked.ok) {
        removeTree(folder);
        return unpacked;
    }
    const auto refuse = [&](QString error) {
        removeTree(folder);
        return failure(std::move(error));
    };
    // The program and its version are read as themselves, never through a link.
    const QString versionFile = unpacked.path + QLatin1Char('/') + QLatin1String(versionFileName);
    const std::optional<QString> version = isRegularFile(versionFile) ? copyVersion(unpacked.path) : std::nullopt;
    if (!version || *version != announcedVersion)
        return refuse(QStringLiteral("в архиве не та версия, что объявлена (%1)").arg(announcedVersion));
    const QString program = unpacked.path + QLatin1Char('/') + QLatin1String(executableName);
    if (!isRegularFile(program) || !QFileInfo(program).isExecutable())
        return refuse(QStringLiteral("в архиве нет программы"));
    // The new copy must be able to update itself in turn.
    if (notAReleaseCopy(unpacked.path))
        return refuse(QStringLiteral("в архиве нет верного списка файлов релиза"));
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
    if (!isRegularFile(folder + QLatin1Char('/') + QLatin1String(fileListName)))
        return std::nullopt;
    return folder;
}

QStringList folderEntries(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = info.absoluteFilePath().mid(prefix.size());
        if (relative == QLatin1String(fileListName))
            continue;
        if (info.isDir() && !info.isSymLink())
            relative.append(QLatin1Char('/'));
        entries.append(relative);
    }
    entries.sort();
    return entries;
}

std::optional<QString> notAReleaseCopy(const QString& copyPath)
{
    const QString listPath = copyPath + QLatin1Char('/') + QLatin1String(fileListName);
    QFile list(listPath);
    if (!isRegularFile(listPath) || !list.open(QIODevice::ReadOnly))
        return QStringLiteral("В папке программы нет списка файлов релиза (%1): это не папка из архива релиза.")
            .arg(QLatin1String(fileListName));
    // A list is a few hundred names; a huge one is not ours.
    const QByteArray bytes = list.read(1024 * 1024);
    QStringList listed;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            listed.append(QString::fromUtf8(line));
    }
    listed.sort();
    const QStringList present = folderEntries(copyPath);
    for (const QString& entry : present) {
        if (!std::binary_search(listed.cbegin(), listed.cend(), entry))
            return QStringLiteral("В папке программы есть «%1», которого нет в релизе, а обновление заменяет папку "
                                  "целиком.")
                .arg(entry);
    }
    for (const QString& entry : listed) {
        if (!std::binary_search(present.cbegin(), present.cend(), entry))
            return QStringLiteral("В папке программы нет «%1» из списка файлов релиза.").arg(entry);
    }
    return std::nullopt;
}

std::optional<QString> whyNotReplaceable(const QString& copyPath)
{
    const QFileInfo copy(copyPath);
    const QByteArray self = QFile::encodeName(copy.absoluteFilePath());
    const QByteArray parent = QFile::encodeName(copy.absolutePath());
    // A copy someone else owns (a package manager's) is left to its owner.
    if (!copy.isDir() || copy.isSymLink() || copy.ownerId() != ::geteuid() || ::access(self.constData(), W_OK) != 0 ||
        ::access(parent.constData(), W_OK) != 0)
        return QStringLiteral("Папку программы и папку вокруг неё этот пользователь изменить не может.");
    if (const std::optional<QString> reason = notAReleaseCopy(copyPath))
        return reason;
    // Its backup is what a rollback of that hand-over needs.
    if (handOverUnderWay(copyPath))
        return QStringLiteral("Обновление этой копии уже идёт: новая версия запускается.");
    return std::nullopt;
}

std::optional<QString> noSpaceText(int errorNumber)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return QStringLiteral("на диске нет места");
    return std::nullopt;
}

namespace {

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(64)).trimmed() : QString();
}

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

QString processIdentity(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.read(1024);
    // The name in parentheses may hold blanks; the fields after it are plain.
    const qsizetype name = line.lastIndexOf(')');
    if (name < 0)
        return {};
    const QList<QByteArray> fields = line.mid(name + 2).split(' ');
    // State, then the start time as the 20th field after it.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return QStringLiteral("%1:%2:%3").arg(bootId()).arg(pid).arg(QString::fromLatin1(fields.at(19)));
}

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

Outcome swap(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder,
             const QString& waitingProcess, HandOver* handOver)
{
    // Looked at again right before the move: what was put in since the install began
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
    if (handOver)
        *handOver = h;
    return success(h.installedCopy);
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

void finishUnfinishedHandOvers(const QString& installedCopy)
{
    if (installedCopy.isEmpty())
        return;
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
            // Rolled back, or it never moved anything: only the unused new copy is left.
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
