#pragma once

#include <QStringList>

// Records the process's fsync, fdatasync and rename calls while a log is open, in their
// order, as "fsync <path>", "fdatasync <path>" and "rename <from> <to>". The test
// executable's own definitions of those calls come before the C library's (which each
// passes the call on to), so a test sees what reached the system without tracing it.
class DiskSyncLog {
public:
    DiskSyncLog();
    ~DiskSyncLog();
    DiskSyncLog(const DiskSyncLog&) = delete;
    DiskSyncLog& operator=(const DiskSyncLog&) = delete;

    QStringList calls() const;
};
