#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The file-system half of an update: checking a downloaded release archive, unpacking
// it beside the installed copy and swapping the two folders. Thread-safe free functions;
// each failure comes back as a short description.
namespace ReleaseInstaller {

// The installed copy is a folder holding the executable and a "VERSION" file.
inline constexpr const char* executableName = "zerbkorvel";
inline constexpr const char* versionFileName = "VERSION";
// An Ed25519 public key, raw.
inline constexpr int publicKeySize = 32;

struct Outcome {
    bool ok = false;
    QString error;   // when not ok
    QString path;    // what was made: the staged copy
    QString cleanUp; // a folder the caller removes when done with `path`
};

// Whether the detached Ed25519 signature of the file's bytes is valid for the key.
Outcome verifySignature(const QString& filePath, const QByteArray& signature, const QByteArray& publicKey);

// Unpacks the archive into `destination` (an existing empty folder), refusing absolute
// paths, "..", links that point outside, hard links and device files; the archive must
// hold a single top-level folder, whose path comes back.
Outcome unpack(const QString& archivePath, const QString& destination);

// The checks and the unpacking together: the signature first, nothing is unpacked
// before it holds; then a private folder beside `installedCopy`, so that the swap is
// two renames on one file system; the new copy's "VERSION" must equal `announcedVersion`.
Outcome prepare(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                const QString& installedCopy, const QString& announcedVersion);

// The version a copy states in its "VERSION" file, trimmed; none without one.
std::optional<QString> copyVersion(const QString& copyPath);

// The folder of the installed copy the executable belongs to: its own folder when that
// holds a "VERSION" file; none for a build tree.
std::optional<QString> installedCopyOf(const QString& executablePath);

// Whether the copy can replace itself: it is the user's own, and it and the folder
// around it are writable.
bool canReplace(const QString& copyPath);

// Puts `stagedCopy` in place of `installedCopy`, keeping the old one as
// `installedCopy` + ".bak". Rolls back to exactly the old copy when the second move fails.
Outcome swap(const QString& installedCopy, const QString& stagedCopy);

// Undoes a swap that succeeded: the new copy goes back to `stagedCopy`, the backup back
// to `installedCopy`.
Outcome rollBack(const QString& installedCopy, const QString& stagedCopy);

QString backupPath(const QString& installedCopy);

// A copy started by the one it replaced gets "--after-update <pid> --update-ready <file>":
// creates the file, which tells the old process this copy came up, then waits, at most
// `timeoutMs`, for that process to end, so the new one can take its place.
void waitForReplacedProcess(const QStringList& arguments, int timeoutMs);

} // namespace ReleaseInstaller
