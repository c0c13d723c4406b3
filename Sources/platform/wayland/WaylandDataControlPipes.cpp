/*
 * Moves the bytes of a selection through pipes in both directions. readAll() blocks its thread in
 * one poll loop that drains several read ends together, then sorts the formats by how each one
 * ended. Send works from an event loop instead: start() writes what fits, a notifier calls
 * writeSome() again when the pipe has room, and every ending passes through end(). Both own the
 * descriptors given to them and set them to -1 once closed, so none is closed twice.
 */
#include "platform/wayland/WaylandDataControlPipes.h"

#include "platform/Logging.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace WaylandDataControlPipes {

namespace {

// How often a read with nothing arriving looks whether it was cancelled.
constexpr int tickMs = 40;

int millisecondsUntil(Clock::time_point deadline)
{
    // The wait is cut to tickMs so that readAll() looks at its cancel flag in between: 1500 ms
    // left gives 40, 12.7 ms gives 12, and a deadline already past gives 0, which makes poll
    // return at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, tickMs));
}

struct Reading {
    QString type;
    int fd = -1;
    QByteArray data;
    bool done = false;
    bool tooLarge = false;
};

// Writes without SIGPIPE: a reader gone leaves EPIPE, and the signal the write raised is
// taken back before it is unblocked for this thread.
ssize_t writeQuietly(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const ssize_t n = ::write(fd, data, size);
    // Kept aside because the calls below can change errno: sigtimedwait fails with EAGAIN once no
    // signal is pending, and writeSome() would take that for a full pipe instead of a reader gone.
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

} // namespace

// O_CLOEXEC keeps both ends out of programs started meanwhile; an inherited write end would hold
// the pipe open, and the reader would never see its end. On failure the two output arguments stay
// untouched.
bool makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Only our end must not block; the owner's end is as the owner wants it.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

Result readAll(QList<Asked> asked, Clock::time_point deadline, qint64 maxBytes, X11SelectionReader::Progress* progress)
{
    std::vector<Reading> reads;
    for (Asked& a : asked)
        reads.push_back({a.type, std::exchange(a.fd, -1)});
    qint64 held = 0;
    char buffer[64 * 1024];
    const auto close = [](Reading& r) {
        if (r.fd >= 0)
            ::close(r.fd);
        r.fd = -1;
    };
    for (;;) {
        std::vector<pollfd> fds;
        // Maps a poll slot back to its format, since finished ones drop out: with formats 0 and 2
        // still open, slot 1 belongs to reads[2].
        std::vector<size_t> which;
        for (size_t i = 0; i < reads.size(); ++i) {
            if (!reads[i].done && reads[i].fd >= 0) {
                fds.push_back({reads[i].fd, POLLIN, 0});
                which.push_back(i);
            }
        }
        // Checked before every poll, so a deadline already past reads nothing, even from a pipe
        // with bytes waiting.
        if (fds.empty() || Clock::now() >= deadline || (progress && progress->cancelled()))
            break;
        const int n = ::poll(fds.data(), nfds_t(fds.size()), millisecondsUntil(deadline));
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0) {
            if (progress)
                progress->sawNone();
            continue;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            // Any event leads to a read, a bare hang-up too: only read() tells the end of the
            // value from an error.
            if (!fds[k].revents)
                continue;
            Reading& r = reads[which[k]];
            // Reads until the pipe is empty, which relies on the non-blocking read end from
            // makePipe(); EAGAIN then leads back to poll.
            for (;;) {
                const ssize_t got = ::read(r.fd, buffer, sizeof buffer);
                if (got > 0) {
                    // The limit is shared, and reaching it exactly is allowed. With a limit of 100
                    // and 90 held, 30 of them for this format, another 20 would make 110: the
                    // format is dropped, held falls to 60, and the other formats may use the
                    // remaining 40.
                    if (held + got > maxBytes) {
                        qCInfo(lcPlatform, "%s went past the read's limit of %lld bytes; left out",
                               qUtf8Printable(r.type), qlonglong(maxBytes));
                        held -= r.data.size();
                        r.data = QByteArray();
                        r.tooLarge = true;
                        r.done = true;
                        close(r);
                        break;
                    }
                    r.data.append(buffer, got);
                    held += got;
                    if (progress)
                        progress->sawLife();
                    continue;
                }
                if (got == 0) {
                    // The owner closed its end: the whole value (an empty one too).
                    r.done = true;
                    close(r);
                    if (progress)
                        progress->sawLife();
                } else if (errno != EAGAIN && errno != EINTR) {
                    // A pipe that cannot be read gives nothing; it stays late.
                    close(r);
                }
                break;
            }
        }
    }
    Result result;
    // tooLarge is tested first because such a format is also marked done. A late format loses the
    // bytes that did arrive, so the item holds complete values only.
    for (Reading& r : reads) {
        close(r);
        if (r.tooLarge)
            result.tooLarge.append(r.type);
        else if (!r.done)
            result.late.append(r.type);
        else
            result.item.append({r.type, r.data, true});
    }
    return result;
}

Send::Send(int fd, QByteArray data, int stallMs, QObject* parent) : QObject(parent), m_fd(fd), m_data(std::move(data))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Single-shot and restarted on progress, so it measures the time since the reader last took
    // something, not the length of the whole transfer.
    m_stall = new QTimer(this);
    m_stall->setSingleShot(true);
    m_stall->setInterval(stallMs);
    connect(m_stall, &QTimer::timeout, this, [this] {
        qCInfo(lcPlatform, "A reader of the clipboard took nothing for %d ms; cut off after %lld of %lld bytes",
               m_stall->interval(), qlonglong(m_sent), qlonglong(m_data.size()));
        end(false);
    });
}

// Closes the pipe of a transfer destroyed before it ended; finished() is not emitted then.
Send::~Send()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The first write happens right here, so a value that fits the pipe ends, and emits finished(),
// before start() returns: connect to the signal beforehand. The descriptor is then already -1,
// hence the return before the notifier is made.
void Send::start()
{
    writeSome();
    if (m_ended)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { writeSome(); });
    m_stall->start();
}

void Send::writeSome()
{
    if (m_ended)
        return;
    bool moved = false;
    // Empty data skips the loop and completes at once; the reader sees a pipe closed without
    // bytes, which readAll() takes as an empty value.
    while (m_sent < m_data.size()) {
        const ssize_t n = writeQuietly(m_fd, m_data.constData() + m_sent, size_t(m_data.size() - m_sent));
        if (n > 0) {
            m_sent += n;
            moved = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // The reader went away (EPIPE) or the descriptor is no pipe to write.
        end(false);
        return;
    }
    if (m_sent >= m_data.size()) {
        end(true);
        return;
    }
    // Only bytes taken earn the reader more time. In the first call there is no notifier yet, and
    // start() sets the timer going itself.
    if (moved && m_notifier)
        m_stall->start();
}

// Runs its body once. The notifier is switched off before the close so that it never watches a
// closed descriptor, and deletion is deferred because this can run inside a signal of the notifier
// or timer that the object owns.
void Send::end(bool complete)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_stall->stop();
    ::close(m_fd);
    m_fd = -1;
    Q_EMIT finished(complete);
    deleteLater();
}

} // namespace WaylandDataControlPipes
