#pragma once

#include "platform/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A run's recording kept in the audio folder.
struct SavedAudioFile {
    QString fileName; // the name inside the audio folder, as the history record stores it
    QString filePath; // the full location of the copy
};

// The folder that keeps every run's recording: "<data folder>/<display name>/audio",
// beside the history database. The folders are private to the user (0700) and each
// saved recording is created 0600. All functions touch only the file system and may be
// called from any thread.
namespace AudioStorage {

// The audio folder, created with any missing parents when it is not there; returned
// also when it could not be created.
QString audioStorageDirectory();

// Copies the recorder's file into the audio folder under a fresh "<UUID>.wav" name
// (upper-case UUID). None when the copy failed; the failure is logged. The copy is then
// flushed to the disk on a worker thread (see waitUntilOnDisk).
std::optional<SavedAudioFile> saveAudioFile(const QString& sourcePath);

// Waits, at most `boundMs`, for the flush of a copy saveAudioFile made to end, so that
// a history row naming it is stored only after the copy is on the disk. True when it has
// ended (also when there was none to wait for); a failed flush is logged.
bool waitUntilOnDisk(const QString& fileName, int boundMs);

// Replaces the flush of the copies (PrivateFile::syncToDisk), for tests; none restores it.
void setDiskFlushForTesting(std::function<Status(const QString& path)> flush);

// Removes a recording from the audio folder. Errors, a missing file included, are
// dropped. A name that is not a plain file name is refused, so a damaged or hostile
// history record cannot delete files outside the folder.
void deleteAudioFile(const QString& fileName);

// A non-empty name without "/", NUL or "..", not starting with "-".
bool isPlainFileName(const QString& fileName);

// A name saveAudioFile gives: an upper-case UUID with ".wav".
bool isRecordingFileName(const QString& fileName);

// Removes the recordings of the audio folder that `named` does not hold: only files of the
// name saveAudioFile gives, so whatever else the user keeps there stays. Returns the names
// removed.
QStringList removeRecordingsNotIn(const QSet<QString>& named);

} // namespace AudioStorage
