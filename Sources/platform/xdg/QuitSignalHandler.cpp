#include "platform/xdg/QuitSignalHandler.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipeFds[2] = {-1, -1};
std::atomic<bool> quitting{false};
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are touched from a signal handler");

extern "C" void onQuitSignal(int signo)
{
    // Only async-signal-safe calls here.
    // A person pressing Ctrl+C again wants out now. SIGTERM and SIGHUP come from the
    // system, often as a pair (systemd ends a login session's scope with both at once):
    // while a quit is under way they change nothing.
    const bool repeatedInterrupt = signo == SIGINT && interrupted.exchange(true);
    if (repeatedInterrupt)
        ::_exit(128 + signo);
    if (quitting.exchange(true))
        return;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignalHandler::QuitSignalHandler(QObject* parent) : QObject(parent)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform, "No pipe for quit signals: %s", std::strerror(errno));
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    quitting = false;
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : handledSignals)
        ::sigaction(signo, &action, nullptr);
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (pipeFds[0] < 0)
        return;
    // From here on a signal ends the process as it would without us, except that a quit
    // already under way still finishes when the system's pair of signals comes in.
    for (const int signo : handledSignals)
        ::signal(signo, quitting.load() && signo != SIGINT ? SIG_IGN : SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void QuitSignalHandler::watch()
{
    if (pipeFds[0] < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalHandler::drain);
}

void QuitSignalHandler::drain()
{
    char bytes[16];
    bool any = false;
    while (::read(pipeFds[0], bytes, sizeof bytes) > 0)
        any = true;
    if (!any)
        return;
    qCInfo(lcPlatform, "Quit signal received; quitting");
    Q_EMIT quitRequested();
}
