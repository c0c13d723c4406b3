#pragma once

#include "platform/ProcessIdentity.h"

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
// writable, and no hand-over of it is under way.
std::optional<QString> whyNotReplaceable(const QString& copyPath);

// "на диске нет места" when the error number says the disk (or the user's quota) is full.
std::optional<QString> noSpaceText(int errorNumber);

// The identity the hand-over record keeps of the waiting process.
using ::processIdentity;
// Whether the process of `identity` still runs (a zombie has ended).
bool processRuns(const QString& identity);

// One swap of the installed copy, recorded in its staging folder before anything moves,
// so that any later start can tell what the hidden folders beside the copy are.
//   stagingFolder  hidden, beside the copy: ".<name>-staged-<UUID>" (made by prepare())
//   stagedCopy     where the new copy waits, and goes back to on a rollback
//   backup         the old copy while the hand-over runs: ".<name>-backup-<UUID>", a name
//                  of the updater's own that no user's folder has
//   waitingProcess the identity of the process that waits for the new copy to come up
struct HandOver {
    QString installedCopy;
    QString stagingFolder;
    QString stagedCopy;
    QString backup;
    QString waitingProcess;
    // The new copy creates this file once it is fully up.
    QString startedMarker() const;
};
inline constexpr const char* handOverRecordName = "hand-over";
inline constexpr const char* startedMarkerName = "started";

// Reads the record of the staging folder; none without a sound one.
std::optional<HandOver> readHandOver(const QString& stagingFolder);

// Records a hand-over of `installedCopy` to `stagedCopy` in its staging folder, after
// checking once more that the installed copy holds exactly its release's files. Nothing
// moves: the new copy is started from where it waits and moved in only once it is up.
Outcome recordHandOver(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder,
                       const QString& waitingProcess, HandOver* handOver);
// The two moves of a recorded hand-over: the old copy to the backup name, the new one in
// its place (the old one goes back when the second move fails). What the user added to the
// old folder meanwhile goes with it; finish() keeps such a backup in sight.
Outcome swapIn(const HandOver& handOver);

// recordHandOver() and swapIn() at once: puts `stagedCopy` in place of `installedCopy`,
// keeping the old one under a fresh backup name. The hand-over comes back in `handOver`.
Outcome swap(const QString& installedCopy, const QString& stagedCopy, const QString& stagingFolder,
             const QString& waitingProcess, HandOver* handOver);

// Undoes a swap that succeeded: the new copy goes back to its staging place, the backup
// back to the installed copy's.
Outcome rollBack(const HandOver& handOver);

// Ends a hand-over whose new copy is up: the backup is removed when it still holds exactly
// its release's files (otherwise it stays, with whatever was put in it), then the staging
// folder. Fails, saying why, when the backup stays.
Outcome finish(const HandOver& handOver);

// The hand-overs of `installedCopy` that were left unfinished (their waiting process has
// ended: quit, killed or a power cut) and the staging folders of installs that never got
// to a swap, a day old. Called by a copy once it is fully up: a swapped one is finished
// (the copy in place is the new one and it came up); one interrupted between its two moves
// is undone; a staging folder whose copy was never moved in is removed, since the copy in
// place is the one that worked. `runningCopy`, the folder the caller runs from, is the
// new copy of one of them when the caller was started by a hand-over: that one is moved
// in instead (its copy came up; the old one ended before moving it).
void finishUnfinishedHandOvers(const QString& installedCopy, const QString& runningCopy = {});

// Whether a hand-over of `installedCopy` waits for its new copy now (its process runs).
bool handOverUnderWay(const QString& installedCopy);

// A copy started by the one it replaces runs from its staging folder and gets
// "--after-update <pid> --update-ready <file>". The old one has let go of its shortcuts and
// hands the single-instance socket over when asked, and waits until this copy creates the
// file; then it moves this copy into the installed place and quits. Until then the
// installed place holds the old copy, so a start of it always runs a copy that came up.
// Called once the copy is fully up (its window or tray icon shown, shortcuts monitored).
// Does nothing for a copy started otherwise.
void confirmStarted(const QStringList& arguments);
// The hand-over a copy was started by, read from the staging folder its file lies in: the
// installed place is where this copy will live; none for a copy started otherwise.
std::optional<HandOver> handOverOf(const QStringList& arguments);
// The process id given with "--after-update"; none for a copy started otherwise.
std::optional<qint64> replacedProcess(const QStringList& arguments);

} // namespace ReleaseInstaller
