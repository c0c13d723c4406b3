#pragma once

#include "platform/Clipboard.h"
#include "platform/x11/X11SelectionReader.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

// The two ends of a Wayland selection transfer: the owner writes the bytes of one format
// into a pipe the reader gave it, and closes it at the end. For the .cpp files of
// platform/wayland only.
namespace WaylandDataControlPipes {

using Clock = std::chrono::steady_clock;

// One format asked of another program: its name and the read end of its pipe (owned; -1:
// none, and the format is late).
struct Asked {
    QString type;
    int fd = -1;
};

struct Result {
    Clipboard::Item item; // the formats read to their end, in the order asked, verbatim
    QStringList late;     // formats whose owner had not closed its pipe by the deadline
    QStringList tooLarge; // formats given up at the read's size limit
};

// Reads every pipe at once to its end, until the deadline, keeping at most `maxBytes`
// across all formats (a format that would go past it is given up, its pipe closed, and
// the others read on). Closes every pipe. With `progress`, reports bytes and ends as
// arriving life and stops early when cancelled. Any thread.
Result readAll(QList<Asked> asked, Clock::time_point deadline, qint64 maxBytes = X11SelectionReader::maxReadBytes,
               X11SelectionReader::Progress* progress = nullptr);

// A pipe whose write end goes to the owner; false when the process is out of descriptors.
bool makePipe(int& readEnd, int& writeEnd);

// Serves one format to a reader from the event loop of the calling thread: writes without
// blocking whenever the pipe has room, closes it at the end, and cuts off a reader that
// has taken nothing for `stallMs`. A reader that went away ends it (without SIGPIPE).
// Deletes itself when done.
class Send final : public QObject {
    Q_OBJECT
public:
    Send(int fd, QByteArray data, int stallMs, QObject* parent = nullptr);
    ~Send() override;

    // Sends what fits now; the rest as the reader takes it.
    void start();

Q_SIGNALS:
    void finished(bool complete);

private:
    void writeSome();
    void end(bool complete);

    int m_fd;
    QByteArray m_data;
    qsizetype m_sent = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_stall = nullptr;
    bool m_ended = false;
};

} // namespace WaylandDataControlPipes
