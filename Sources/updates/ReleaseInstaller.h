#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The file-system half of an update: checking a downloaded release archive, unpacking
// it beside the installed copy and swapping the two folders. Thread-safe free functions;
// each failure comes back as a short description.
namespace ReleaseInstaller {

// The installed copy is a folder the release made: the executable, a "VERSION" file and
// "RELEASE-FILES", the list of everything else the release put there (one relative path
// a line, folders ending in "/"), written by scripts/make-release.sh. Only a folder that
// holds exactly that list is ever replaced: anything else in it is the user's.
inline constexpr const char* executableName = "zerbkorvel";
inline constexpr const char* versionFileName = "VERSION";
inline constexpr const char* fileListName = "RELEASE-FILES";
// An Ed25519 public key, raw.
inline constexpr int publicKeySize = 32;
// A release unpacks to at most this much; more is not one of ours.
inline constexpr qint64 maxUnpackedSize = 256LL * 1024 * 1024;

struct Outcome {
    bool ok = false;
    QString error;   // when not ok
    QString path;    // what was made: the staged copy
    QString cleanUp; // a folder the caller removes when done with `path`
};

// Whether the detached Ed25519 signature of the file's bytes is valid for the key.
Outcome verifySignature(const QString& filePath, const QByteArray& signature, const QByteArray& publicKey);

// Unpacks the archive into `destination` (an existing empty folder), refusing absolute
// paths, "..", links that lead outside (resolved through the links unpacked before them),
// hard links and device files, and more than maxUnpackedSize bytes in all; the archive
// must hold a single top-level folder, whose path comes back.
Outcome unpack(const QString& archivePath, const QString& destination, qint64 sizeLimit = maxUnpackedSize);
// The same from bytes in memory.
Outcome unpackMemory(const QByteArray& archive, const QString& destination, qint64 sizeLimit = maxUnpackedSize);

// The checks and the unpacking together: the signature first, nothing is unpacked
// before it holds; then a private folder beside `installedCopy`, so that the swap is
// two renames on one file system; the new copy's "VERSION" must equal `announcedVersion`,
// its program must be a regular file and it must hold exactly its own file list.
Outcome prepare(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                const QString& installedCopy, const QString& announcedVersion);

// The version a copy states in its "VERSION" file, trimmed; none without one.
std::optional<QString> copyVersion(const QString& copyPath);

// The folder of the installed copy the executable belongs to: its own folder when that
// holds a release file list; none for a build tree.
std::optional<QString> installedCopyOf(const QString& executablePath);

// The folder's entries below it, relative, folders ending in "/", the file list itself
// left out; links are listed, not followed.
QStringList folderEntries(const QString& folder);

// Why the folder is not exactly a copy a release made, as one sentence for the user;
// none when it holds its file list and nothing else.
std::optional<QString> notAReleaseCopy(const QString& copyPath);

// Why the copy cannot replace itself, as one sentence for the user; none when it can: it
// is exactly a release's folder, the user's own, it and the folder around it are
// writable, and no backup that is not ours sits where its backup would go.
std::optional<QString> whyNotReplaceable(const QString& copyPath);

// Puts `stagedCopy` in place of `installedCopy`, keeping the old one as
// `installedCopy` + ".bak". A backup already there is removed only when it is a release's
// folder (one left by an interrupted update); any other refuses the swap. Rolls back to
// exactly the old copy when the second move fails.
Outcome swap(const QString& installedCopy, const QString& stagedCopy);

// Undoes a swap that succeeded: the new copy goes back to `stagedCopy`, the backup back
// to `installedCopy`.
Outcome rollBack(const QString& installedCopy, const QString& stagedCopy);

QString backupPath(const QString& installedCopy);

// A copy started by the one it replaced gets "--after-update <pid> --update-ready <file>".
// The old one has already given up the single-instance socket and waits, ready to put
// itself back, until this copy creates the file. Called once the copy is fully up (its
// window or tray icon shown, shortcuts monitored), so a start that fails later is still
// rolled back. Does nothing for a copy started otherwise.
void confirmStarted(const QStringList& arguments);

} // namespace ReleaseInstaller
