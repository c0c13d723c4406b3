#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// Files only the user may read: created with mode 0600 from the start (never widened
// and narrowed afterwards), so no other account can open them even for an instant.
namespace PrivateFile {

// Writes the bytes to a new 0600 file beside the target and renames it over the
// target, so a reader sees the old or the new content, never a mix. The folder must
// exist. Blocking; any thread.
Status writeAtomically(const QString& path, const QByteArray& bytes);

// Whether a copy is on the disk before copyNew returns: a copy that keeps what is about
// to be written over must be; others may be flushed later, off the caller's thread.
enum class CopySync { later, beforeReturn };

// Copies a file byte for byte to a destination that must not exist yet; the copy is
// created 0600. A failed copy leaves no partial destination behind. With
// CopySync::beforeReturn the copy's content and its name in its folder are on the disk
// when it succeeds (as syncToDisk). Blocking; any thread.
Status copyNew(const QString& source, const QString& destination, CopySync sync = CopySync::later);

// Waits until the file's content and its name in its folder are on the disk (fdatasync of
// the file, fsync of the folder), so that a power cut cannot leave it empty or missing.
// Blocking, for as long as the disk takes; keep it off the main thread.
Status syncToDisk(const QString& path);

} // namespace PrivateFile
