#pragma once

#include <QString>

// Which process this is, as text that no later process shares (its pid, start time and
// the boot); empty when no process has that id. Read from /proc; any thread.
QString processIdentity(qint64 pid);
