/*
 * Turns a downloaded release archive into a checked new copy beside the installed one, and judges
 * whether a program folder may be replaced as a whole. prepare() drives the chain: the signature
 * first, then a fresh staging folder, unpacking into it, and checks of version, program and file
 * list; the installed copy is not touched. Both unpack functions open a libarchive reader and hand
 * it to unpackFrom(), which judges every entry before writing it. Steps report through Outcome,
 * while the checks on a folder return a text for the user, or nothing when all is well. The same
 * comparison with the file list serves the unpacked copy and the installed one.
 */
#include "updates/ReleaseInstaller.h"
#include "updates/ReleaseInstallerDetail.h"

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

namespace detail {

// Leaves `ok` as a new Outcome has it; success() is the one that sets it.
Outcome failure(QString error)
{
    Outcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

// `path` is what the step worked on or produced: the archive after a signature check, the
// top-level folder after unpacking. `cleanUp` names a folder the caller has to remove later.
Outcome success(QString path, QString cleanUp)
{
    Outcome outcome;
    outcome.ok = true;
    outcome.path = std::move(path);
    outcome.cleanUp = std::move(cleanUp);
    return outcome;
}

} // namespace detail

using namespace detail;

namespace {

// The path's components when it is a plain relative path inside the archive ("." parts
// dropped); none for an absolute path, "..", or an empty one.
std::optional<QStringList> safeComponents(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList components;
    // Empty parts are skipped, so "./app//lib/" gives [app, lib], the same key as "app/lib".
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // Refused even where it would stay inside, as in "app/lib/../x": entry names are never
        // normalised by climbing.
        if (part == QLatin1String(".."))
            return std::nullopt;
        components.append(part);
    }
    // A bare "./" names nothing below the destination, so an archive that lists it is refused.
    if (components.isEmpty())
        return std::nullopt;
    return components;
}

// What the archive has unpacked so far, to resolve link targets as the file system will:
// the folders made and, for each link, where it leads (both as components from the top).
struct UnpackedTree {
    // Keys are components joined with "/", such as "app/lib", without a trailing slash.
    QSet<QString> folders;
    // The value is the destination as resolved when the link was unpacked, so a link to a link
    // needs one lookup rather than a walk.
    QHash<QString, QStringList> links;

    // Where `target`, seen from the folder `from`, leads; none when it leaves the tree, or
    // when it climbs ("..") out of a component not unpacked yet, whose meaning a later
    // entry could still change.
    std::optional<QStringList> resolve(const QStringList& from, const QString& target) const
    {
        // An absolute target would depend on where the copy is installed, so it counts as leaving
        // the tree. With folders app/lib and app/bin unpacked, "../bin/tool" seen from [app, lib]
        // becomes [app], [app, bin], then [app, bin, tool]; "../../x" stops at its second "..",
        // when only [app] is left.
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
            return std::nullopt;
        QStringList resolved = from;
        bool settled = true; // every component so far is a folder or link already unpacked
        for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                // With one component left, another step up would leave the top-level folder.
                if (!settled || resolved.size() <= 1)
                    return std::nullopt;
                resolved.removeLast();
                continue;
            }
            resolved.append(part);
            const QString key = resolved.join(QLatin1Char('/'));
            // A link is replaced by its destination, so a later ".." climbs from there, as the
            // file system does, and not from the folder holding the link.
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
    // libarchive may have no message to give, and a null pointer must not reach the "%s".
    const char* detail = archive_error_string(a);
    qCWarning(lcApp, "Release archive: %s", detail ? detail : "no detail");
    return text;
}

// A write to disk that failed; a full disk says so.
QString unpackWriteFailure(struct archive* writer)
{
    // The user gets the plain "no space" text for a full disk and for an exhausted quota alike;
    // the log line is written in both cases.
    const int error = archive_errno(writer);
    const QString text = logged(writer, QStringLiteral("архив не распаковывается"));
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("на диске нет места");
    return text;
}

} // namespace

namespace detail {

// Reads errno, so it has to be called right after the failed system call, before another call such
// as close() can change it. `what` appears only in the log.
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

// lstat() looks at the entry itself, so a link to a regular file gives false.
bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path that is not there counts as removed, so cleaning up twice does no harm. The empty path
// must stop here: QDir would take it for the current directory and delete that.
bool removeTree(const QString& path)
{
    return path.isEmpty() || !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

} // namespace detail

// The updater checks a build's key by the header's size, before any libsodium call.
static_assert(publicKeySize == crypto_sign_PUBLICKEYBYTES);

Outcome verifySignature(const QString& filePath, const QByteArray& signature, const QByteArray& publicKey)
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0)
        return failure(QStringLiteral("не запускается библиотека подписей"));
    // Both lengths are checked first because the verify call takes bare pointers and reads a fixed
    // number of bytes behind each.
    if (publicKey.size() != publicKeySize)
        return failure(QStringLiteral("в этой сборке нет ключа релизов"));
    if (signature.size() != crypto_sign_BYTES)
        return failure(QStringLiteral("подпись релиза повреждена"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("архив не читается"));
    // The detached signature covers the archive in one call, so the whole file is held in memory.
    // readAll() cannot report a failure itself; the file's error state tells a broken read from a
    // complete one.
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

// Takes over `reader` and frees it on every way out. `sizeLimit` is for the sum of all files in
// the archive, not for each. On failure the entries already written stay in `destination`, and the
// caller removes them.
Outcome unpackFrom(struct archive* reader, const QString& destination, qint64 sizeLimit)
{
    struct archive* writer = archive_write_disk_new();
    // The checks below come first; these refuse writing through a link or above the folder
    // once more on the way to disk. Entries are written under absolute paths made here.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                               ARCHIVE_EXTRACT_NO_OVERWRITE);
    // Arguments are evaluated before the call, so an error text drawn from the reader or writer is
    // ready before both are freed here.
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
        // The UTF-8 name is null when it cannot be converted; the raw bytes are used then. With
        // neither, the name is empty and safeComponents() refuses it.
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        const QString name = QString::fromUtf8(utf8 ? utf8 : (raw ? raw : ""));
        const std::optional<QStringList> components = safeComponents(name);
        if (!components)
            return fail(QStringLiteral("в архиве есть путь за пределами его папки"));
        // Tested before the type, since a hard link can otherwise look like an ordinary file. The
        // tree follows symbolic links only.
        if (archive_entry_hardlink(entry))
            return fail(QStringLiteral("в архиве есть жёсткая ссылка"));
        const mode_t type = archive_entry_filetype(entry);
        const QString key = components->join(QLatin1Char('/'));
        if (type == AE_IFLNK) {
            // The target is judged from the folder holding the link: app/lib/x.so pointing to
            // "x.so.1" leads to [app, lib, x.so.1]. The result serves only for checking; the link
            // goes to disk with its original text.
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
        // A lone component must be a folder, because the top level becomes the program folder
        // itself.
        if (components->size() == 1 && type != AE_IFDIR)
            return fail(QStringLiteral("в архиве есть файл рядом с его папкой"));
        // The folders on the way are made by the writer if the archive does not list them.
        for (qsizetype i = 1; i < components->size(); ++i)
            tree.folders.insert(components->mid(0, i).join(QLatin1Char('/')));
        // Checked at each entry, so a second top-level name ends the unpacking before that entry
        // is written.
        topLevel.insert(components->first());
        if (topLevel.size() > 1)
            return fail(QStringLiteral("в архиве больше одной папки верхнего уровня"));
        if (type == AE_IFREG) {
            // An early refusal by the header's word, before any data is written; an unset size
            // counts as 0 and is left to the check on the real data below. The comparison
            // subtracts instead of adding, so a huge declared size cannot overflow: with a limit
            // of 100 MB and 90 unpacked, an entry declaring 15 is refused because only 10 remain.
            const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (declared < 0 || declared > sizeLimit - unpackedSize)
                return fail(QStringLiteral("архив распаковывается больше чем в %1 МБ")
                                .arg(std::max<qint64>(1, sizeLimit / (1024 * 1024))));
        }
        // No set-id bits and nothing writable by others, whatever the archive says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // The writer is not asked to restore owners, so what it makes belongs to the user running
        // it whatever ids the archive carried.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        // Built from the cleaned components, so the path written is the one that was checked.
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + key);
        archive_entry_set_pathname(entry, target.constData());
        // A warning counts as a failure too: a partly restored entry would make an unreliable
        // copy.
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
                // A 4 KB block at offset 1 GiB counts as 1 GiB plus 4 KB, though few bytes came
                // from the archive. The test comes before the write, so the limit is not crossed
                // on disk first.
                if (offset < 0 || entryEnd > sizeLimit - unpackedSize)
                    return fail(QStringLiteral("архив распаковывается больше чем в %1 МБ")
                                    .arg(std::max<qint64>(1, sizeLimit / (1024 * 1024))));
                if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
                    return fail(unpackWriteFailure(writer));
            }
            // The loop also ends on warnings and read errors; only the end of the entry's data
            // means the file is whole.
            if (r != ARCHIVE_EOF)
                return fail(logged(reader, QStringLiteral("архив повреждён")));
            // Added once per finished file: `entryEnd` is already the file's full extent, and
            // adding it per block would count the start repeatedly.
            unpackedSize += entryEnd;
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK)
            return fail(unpackWriteFailure(writer));
    }
    // The same rule for the archive: a header loop that ended on something other than the end
    // means damage, even if all entries so far were good.
    if (status != ARCHIVE_EOF)
        return fail(logged(reader, QStringLiteral("архив повреждён")));
    archive_read_free(reader);
    archive_write_free(writer);
    if (topLevel.isEmpty())
        return failure(QStringLiteral("архив пуст"));
    // With the set holding exactly one name here, this is the folder of the new copy.
    return success(root + QLatin1Char('/') + *topLevel.begin());
}

} // namespace

Outcome unpack(const QString& archivePath, const QString& destination, qint64 sizeLimit)
{
    struct archive* reader = archive_read_new();
    // Accepts whatever compression libarchive can undo, but the container inside must be tar.
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader, path.constData(), 65536) != ARCHIVE_OK) {
        // The text is taken while the reader still exists. It is freed here because unpackFrom(),
        // which otherwise does that, was not reached.
        const QString error = logged(reader, QStringLiteral("архив не открывается"));
        archive_read_free(reader);
        return failure(error);
    }
    return unpackFrom(reader, destination, sizeLimit);
}

// Same as unpack() for an archive in memory. libarchive reads straight from the buffer without
// copying it, so `archive` must stay alive until unpackFrom() returns.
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

// Either returns a complete new copy in its staging folder or, once that folder exists, removes it
// again before returning the failure.
Outcome prepare(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                const QString& installedCopy, const QString& announcedVersion)
{
    // Comes before everything else, so an archive that does not match its signature is neither
    // unpacked nor given a folder.
    const Outcome verified = verifySignature(archivePath, signature, publicKey);
    if (!verified.ok)
        return verified;

    const QFileInfo copy(installedCopy);
    // The hidden name with an upper-case UUID is the pattern by which a later start finds leftover
    // staging folders; change both together. Lying beside the copy keeps the folder on the same
    // file system in the usual case, which the renames of the swap depend on.
    const QString folder = copy.absolutePath() + QStringLiteral("/.") + copy.fileName() + QStringLiteral("-staged-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray encoded = QFile::encodeName(folder);
    // mkdir() fails if the name is taken, so the folder is new and empty, and mode 0700 keeps
    // other users out while it is filled.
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
    // The signature shows only that the archive is a genuine release, not which one, so an older
    // release must be caught here. The texts must be equal: "v1.2.0" does not match "1.2.0".
    if (!version || *version != announcedVersion)
        return refuse(QStringLiteral("в архиве не та версия, что объявлена (%1)").arg(announcedVersion));
    const QString program = unpacked.path + QLatin1Char('/') + QLatin1String(executableName);
    if (!isRegularFile(program) || !QFileInfo(program).isExecutable())
        return refuse(QStringLiteral("в архиве нет программы"));
    // The new copy must be able to update itself in turn.
    if (notAReleaseCopy(unpacked.path))
        return refuse(QStringLiteral("в архиве нет верного списка файлов релиза"));
    // On success the staging folder stays, since the new copy lies inside it; the caller learns
    // here what to remove in the end.
    unpacked.cleanUp = folder;
    return unpacked;
}

// Reads at most 256 bytes and trims the line end. An empty file gives an empty version, not an
// absent one.
std::optional<QString> copyVersion(const QString& copyPath)
{
    QFile file(copyPath + QLatin1Char('/') + QLatin1String(versionFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Only the presence of the list next to the executable is tested here; whether the folder matches
// it is for notAReleaseCopy() to say.
std::optional<QString> installedCopyOf(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    const QString folder = executable.absolutePath();
    if (!isRegularFile(folder + QLatin1Char('/') + QLatin1String(fileListName)))
        return std::nullopt;
    return folder;
}

// Returns sorted paths relative to `folder`, with "/" after real folders: "lib/", "lib/x.so". The
// release's list has to use this same form to match.
QStringList folderEntries(const QString& folder)
{
    QStringList entries;
    // Hidden and system entries are included so that dot files and broken links are noticed too.
    // Links to folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = info.absoluteFilePath().mid(prefix.size());
        // The list does not name itself. Only the one at the top is skipped; a file of that name
        // deeper down counts as an entry.
        if (relative == QLatin1String(fileListName))
            continue;
        if (info.isDir() && !info.isSymLink())
            relative.append(QLatin1Char('/'));
        entries.append(relative);
    }
    entries.sort();
    return entries;
}

// Returns nothing when the folder holds exactly what its list names, otherwise the reason for the
// user. Names are compared, not contents, so an edited file passes.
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
    // Both lists need the same QString order for the binary searches; the file's own order does
    // not matter.
    listed.sort();
    const QStringList present = folderEntries(copyPath);
    // Extra entries are looked for first, because they would be lost with the replaced folder.
    for (const QString& entry : present) {
        if (!std::binary_search(listed.cbegin(), listed.cend(), entry))
            return QStringLiteral("В папке программы есть «%1», которого нет в релизе, а обновление заменяет папку "
                                  "целиком.")
                .arg(entry);
    }
    // The other direction catches an incomplete copy, such as one with a deleted library.
    for (const QString& entry : listed) {
        if (!std::binary_search(present.cbegin(), present.cend(), entry))
            return QStringLiteral("В папке программы нет «%1» из списка файлов релиза.").arg(entry);
    }
    return std::nullopt;
}

// Asked of an installed copy before an update; nothing returned means it may be replaced. The
// cheap ownership and access tests come before the walk through the whole folder.
std::optional<QString> whyNotReplaceable(const QString& copyPath)
{
    const QFileInfo copy(copyPath);
    const QByteArray self = QFile::encodeName(copy.absoluteFilePath());
    // The parent must be writable as well, since moving the copy aside and putting the new one in
    // its place changes the parent's entries.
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

// For callers holding an error number of their own: gives the same text as systemError() for a
// full disk or quota, and nothing for other errors, which leaves the wording to the caller.
std::optional<QString> noSpaceText(int errorNumber)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return QStringLiteral("на диске нет места");
    return std::nullopt;
}

} // namespace ReleaseInstaller
