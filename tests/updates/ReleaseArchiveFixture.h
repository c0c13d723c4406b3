/*
 * Builds signed release archives for tests out of entries described in memory. A test starts from
 * copyEntries() or its own list, may change entries, passes them through withFileList() when the
 * list should match, and writes them with writeArchive(). SigningKey then signs the finished file,
 * so signing comes last: a later change to the archive no longer fits the signature. The small
 * file helpers read and write whole files.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Release archives built in the test: any entries, signed with a key made on the spot.
struct ArchiveEntry {
    // The type decides which fields count: content is written for a file only, link for the two
    // kinds of link only.
    enum class Type { file, folder, symlink, hardlink, device };
    QString path;
    Type type = Type::file;
    QByteArray content;
    QString link; // a link's target
    int mode = 0644;
};

inline ArchiveEntry fileEntry(QString path, QByteArray content, int mode = 0644)
{
    return {std::move(path), ArchiveEntry::Type::file, std::move(content), {}, mode};
}
inline ArchiveEntry folderEntry(QString path)
{
    return {std::move(path), ArchiveEntry::Type::folder, {}, {}, 0755};
}
// Makes symbolic links; a hard link or a device has to be filled in as an ArchiveEntry directly.
inline ArchiveEntry linkEntry(QString path, QString target)
{
    return {std::move(path), ArchiveEntry::Type::symlink, {}, std::move(target), 0777};
}

// The entries with the release file list of their top folder (the first entry's) made
// from them, as the release script makes it from the folder.
inline QList<ArchiveEntry> withFileList(QList<ArchiveEntry> entries)
{
    if (entries.isEmpty())
        return entries;
    // The part before the first slash, so "ZerbKorvel/" gives "ZerbKorvel". The first entry
    // therefore has to lie in the top folder.
    const QString top = entries.first().path.section('/', 0, 0);
    const QString listPath = top + "/RELEASE-FILES";
    // An earlier list is dropped first, so a repeated call replaces it, and the list never names
    // itself.
    entries.removeIf([&](const ArchiveEntry& e) { return e.path == listPath; });
    QStringList listed;
    for (const ArchiveEntry& e : entries) {
        if (!e.path.startsWith(top + "/"))
            continue;
        const QStringList parts = e.path.mid(top.size() + 1).split('/', Qt::SkipEmptyParts);
        // Adds each parent before the entry: "share/sounds.txt" gives "share/" and then
        // "share/sounds.txt", even if the folder has no entry of its own. The top folder's own
        // entry leaves no parts and adds nothing.
        for (qsizetype i = 1; i <= parts.size(); ++i) {
            const bool folder = i < parts.size() || e.type == ArchiveEntry::Type::folder;
            const QString name = parts.mid(0, i).join('/') + (folder ? "/" : "");
            if (!listed.contains(name))
                listed.append(name);
        }
    }
    // Sorting makes the list independent of the entries' order. The default copy gives "VERSION",
    // "share/", "share/sounds.txt", "zerbkorvel", as capitals sort first.
    listed.sort();
    entries.append(fileEntry(listPath, listed.join('\n').toUtf8() + "\n"));
    return entries;
}

// A well-formed copy of the given version: its folder, "VERSION", an executable and the
// release file list.
inline QList<ArchiveEntry> copyEntries(const QString& version, const QString& top = QStringLiteral("ZerbKorvel"),
                                       const QByteArray& program = "#!/bin/sh\nexit 0\n")
{
    return withFileList({folderEntry(top + "/"), fileEntry(top + "/VERSION", version.toUtf8() + "\n"),
                         fileEntry(top + "/zerbkorvel", program, 0755), folderEntry(top + "/share/"),
                         fileEntry(top + "/share/sounds.txt", "Tink Pop Basso")});
}

// Paths, modes and link targets go in as given, without checks here, so a test can also build
// archives that are not well formed.
inline bool writeArchive(const QString& path, const QList<ArchiveEntry>& entries)
{
    // The filter and the format have to be chosen before the archive is opened.
    struct archive* a = archive_write_new();
    archive_write_add_filter_xz(a);
    archive_write_set_format_pax_restricted(a);
    const QByteArray name = QFile::encodeName(path);
    if (archive_write_open_filename(a, name.constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (const ArchiveEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        const QByteArray entryPath = e.path.toUtf8();
        archive_entry_set_pathname(entry, entryPath.constData());
        archive_entry_set_perm(entry, e.mode);
        const QByteArray link = e.link.toUtf8();
        switch (e.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header carries the size, so it has to be known before the header is written.
            archive_entry_set_size(entry, e.content.size());
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, link.constData());
            break;
        case ArchiveEntry::Type::hardlink:
            // A hard link is a regular file that names its target; it gets no size and no data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, link.constData());
            break;
        case ArchiveEntry::Type::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(a, entry);
        // Data belongs to the header written just before it, so this can't move ahead of that
        // call.
        if (e.type == ArchiveEntry::Type::file && !e.content.isEmpty())
            archive_write_data(a, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing finishes the xz stream and the end of the archive, so success can't be reported
    // earlier.
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

// Each object makes a new key pair, so a signature from one doesn't verify with the public key of
// another.
struct SigningKey {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);

    SigningKey()
    {
        // Only a negative result is a failure; later keys get 1, as the library is already
        // initialised.
        if (sodium_init() < 0)
            abort();
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray sign(const QByteArray& bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, 0);
        // A detached signature holds no copy of the message. Its length is fixed, so the length
        // output is not asked for.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
    QByteArray signFile(const QString& path) const
    {
        QFile file(path);
        // A file that can't be opened gives an empty result, while an empty file still gets a
        // full-length signature.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return sign(file.readAll());
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(bytes);
    file.close();
    // Set explicitly because the umask limits the mode of a new file and an existing file keeps
    // its old one.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
