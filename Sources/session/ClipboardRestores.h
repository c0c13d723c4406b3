#pragma once

#include "session/PreservedPasteboard.h"

#include <QList>
#include <QPointer>

#include <memory>

class Clipboard;
class Scheduler;

// The saved clipboards that deliveries put back, each held from the moment its
// transcript is written until its restore check has run. The check runs a restore delay
// after the paste; a quit before then runs every check still held at once, so that
// quitting right after a paste (a logout, a `kill`) gives the earlier contents back
// rather than leaving the transcript behind. The scheduled checks share the object, so
// they run whoever made it is gone. Main thread only.
class ClipboardRestores : public std::enable_shared_from_this<ClipboardRestores> {
public:
    explicit ClipboardRestores(Scheduler& scheduler);

    // Holds `pending` for `clipboard` from now on; returns it marked with that hold.
    PendingClipboardRestore hold(Clipboard& clipboard, PendingClipboardRestore pending);
    // Runs the held restore's check `delaySeconds` from now, unless the quit has run it
    // already. A restore not held yet is held first.
    void restoreAfter(Clipboard& clipboard, const PendingClipboardRestore& pending, double delaySeconds);
    // Forgets the held restore without running it: its transcript stays (a paste not
    // sent leaves the text on the clipboard).
    void drop(const PendingClipboardRestore& pending);
    // Runs every check still held now, oldest first, and holds nothing afterwards.
    // Returns how many ran.
    int restoreNow();
    qsizetype heldCount() const { return m_held.size(); }

private:
    struct Held {
        quint64 hold;
        QPointer<Clipboard> clipboard;
        PendingClipboardRestore pending;
    };
    void runCheck(quint64 hold);

    Scheduler& m_scheduler;
    QList<Held> m_held;
    quint64 m_nextHold = 1;
};
