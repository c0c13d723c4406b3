// Latency of the main road, measured on the built application as a user runs it, against
// the stand-alone fake cloud and the test servers (run it inside
// scripts/with-test-servers.sh):
//   key release -> upload request received by the cloud, and the part of it after the
//   recorder handed its file over
//   cloud answer sent -> paste chord received by the target window
//   start of the process -> its window shown, the shortcuts watched and its icon
//   embedded by the tray host (trayer, started here)
// and the CPU time the application uses in spans of 10 s of idling (three by default), with its main
// window on screen and once that window is closed (the application then lives in the tray),
// and the resident memory and thread count in both. Prints medians and spread.
// ZK_APP_UNDER_TEST=<program> measures another build of the application.
//   dictation_latency_benchmark [dictations] [starts] [idle spans]
#include "audio/PulseTestServer.h"
#include "e2e/AppUnderTest.h"
#include "e2e/ProcessFootprint.h"
#include "e2e/TargetFocus.h"
#include "platform/PasteTarget.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

struct Spread {
    double median = 0, min = 0, max = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    const size_t mid = values.size() / 2;
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    return s;
}

void print(const char* what, const std::vector<double>& values)
{
    const Spread s = spreadOf(values);
    std::printf("%-44s median %8.2f ms   min %8.2f   max %8.2f   (n=%zu)\n", what, s.median, s.min, s.max, s.count);
}

double ms(qint64 fromNs, qint64 toNs)
{
    return double(toNs - fromNs) / 1e6;
}

// Run time of each thread of a process so far, in nanoseconds, from the scheduler's
// per-thread figures: they are exact, where utime + stime count 10 ms ticks, and an idle
// figure of a few tens of milliseconds needs that.
std::map<QString, double> threadRunNs(qint64 pid)
{
    std::map<QString, double> runNs;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        bool ok = false;
        const double ns =
            schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ').value(0).toDouble(&ok) : 0;
        if (ok)
            runNs[task] = ns;
    }
    return runNs;
}

// CPU time the process's threads used between two readings, in milliseconds: a thread
// that ended in between counts up to its last reading.
double cpuMsBetween(const std::map<QString, double>& before, const std::map<QString, double>& after)
{
    double ns = 0;
    for (const auto& [task, run] : after) {
        const auto earlier = before.find(task);
        ns += run - (earlier == before.end() ? 0 : earlier->second);
    }
    return ns / 1e6;
}

struct Session {
    AppHome home;
    AppProcess app;
    double startToReadyMs = 0;
    // The parts of the start, in milliseconds from the process's start: the stages the
    // application logs itself and what this side saw of it.
    std::map<QByteArray, double> stagesMs;

    bool start(const QString& apiBase)
    {
        home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        const qint64 t0 = monotonicNanoseconds();
        if (!app.start(home, apiBase))
            return false;
        const auto seen = [&](const char* what) { stagesMs.emplace(what, ms(t0, monotonicNanoseconds())); };
        bool watching = false, mapped = false, embedded = false;
        const bool ready = waitFor(
            [&] {
                if (!watching && !app.waitForLog("Hotkey monitoring is on", 1).isEmpty()) {
                    watching = true;
                    seen("seen: shortcuts watched");
                }
                if (!mapped && XTestInput::mappedWindowOf(app.pid()) != 0) {
                    mapped = true;
                    seen("seen: window mapped");
                }
                if (!embedded && XTestInput::embeddedWindowOf(app.pid()) != 0) {
                    embedded = true;
                    seen("seen: tray icon embedded");
                }
                return watching && mapped && embedded;
            },
            15000);
        startToReadyMs = ms(t0, monotonicNanoseconds());
        // The stages logged after the window came up (its first paint) are in by then.
        spinFor(500);
        static const QByteArray marker = "Start stage ";
        for (const QByteArray& line : app.log().allLines()) {
            const qsizetype at = line.indexOf(marker);
            const qsizetype end = line.lastIndexOf(" at monotonic ns ");
            const auto stamp = trailingNanoseconds(line);
            if (at >= 0 && end > at && stamp)
                stagesMs.emplace(line.mid(at + marker.size(), end - at - marker.size()), ms(t0, *stamp));
        }
        return ready;
    }
};

// Median of each part of the start over all starts, in the order they came.
void printStartStages(const std::vector<std::map<QByteArray, double>>& starts)
{
    std::map<QByteArray, std::vector<double>> byStage;
    for (const auto& stages : starts)
        for (const auto& [stage, at] : stages)
            byStage[stage].push_back(at);
    std::vector<std::pair<double, QByteArray>> ordered;
    for (const auto& [stage, values] : byStage)
        ordered.emplace_back(spreadOf(values).median, stage);
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [median, stage] : ordered) {
        const Spread s = spreadOf(byStage[stage]);
        std::printf("  start: %-36s at %8.2f ms   min %8.2f   max %8.2f   (n=%zu)\n", stage.constData(), s.median,
                    s.min, s.max, s.count);
    }
}

// A tray host docked at the top of the screen, as on a desktop.
class TrayHost {
public:
    bool start()
    {
        ChildProcesses::endWithThisProcess(m_process);
        m_process.start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                         QStringLiteral("true")});
        return m_process.waitForStarted(5000) && waitFor([] { return XTestInput::trayHostRunning(); }, 10000);
    }
    ~TrayHost()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// CPU time of the process in each of `rounds` spans of `seconds` doing nothing here, in
// milliseconds; empty when it could not be read.
std::vector<double> idleCpuMs(qint64 pid, int seconds, int rounds)
{
    std::vector<double> spans;
    std::map<QString, double> before = threadRunNs(pid);
    for (int i = 0; i < rounds && !before.empty(); ++i) {
        spinFor(seconds * 1000);
        std::map<QString, double> after = threadRunNs(pid);
        if (after.empty())
            return {};
        spans.push_back(cpuMsBetween(before, after));
        // Which threads woke, to find what keeps an idle application busy.
        if (qEnvironmentVariableIsSet("ZK_BENCHMARK_LOG")) {
            for (const auto& [task, run] : after) {
                const auto earlier = before.find(task);
                const double ranMs = (run - (earlier == before.end() ? 0 : earlier->second)) / 1e6;
                if (ranMs > 0) {
                    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
                    const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
                    std::fprintf(stderr, "  idle span %d: thread %s (%s) ran %.3f ms\n", i + 1, qPrintable(task),
                                 name.constData(), ranMs);
                }
            }
        }
        before = std::move(after);
    }
    return spans;
}

void printFootprint(const char* what, const std::optional<Footprint>& f)
{
    if (!f)
        std::printf("%-44s not measured\n", what);
    else
        std::printf("%-44s %8.1f MB resident   %3d threads\n", what, f->residentMB, f->threads);
}

void printIdle(const char* what, const std::vector<double>& cpuMs, int seconds)
{
    if (cpuMs.empty()) {
        std::printf("%-44s not measured\n", what);
        return;
    }
    const Spread s = spreadOf(cpuMs);
    std::printf("%-44s median %6.1f ms   min %6.1f   max %6.1f   of CPU per %d s (n=%zu)\n", what, s.median, s.min,
                s.max, seconds, s.count);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    const int dictations = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int idleRounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;

    PulseTestServer::LowLatencyKeeper lowLatency;
    if (!lowLatency.ready()) {
        std::fprintf(stderr,
                     "the test microphone does not deliver audio at low latency; run inside with-test-servers.sh\n");
        return 1;
    }
    FakeCloudProcess cloud;
    const QString transcript = QStringLiteral("Замер задержки.");
    if (!cloud.start(transcript)) {
        std::fprintf(stderr, "the fake cloud did not start\n");
        return 1;
    }
    QString error;
    if (!signInThroughKeyring(cloud.baseURL(), &error)) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
        return 1;
    }

    TrayHost tray;
    if (!tray.start()) {
        std::fprintf(stderr, "the tray host (trayer) did not take the system tray\n");
        return 1;
    }

    std::vector<double> startToReady;
    std::vector<std::map<QByteArray, double>> startStages;
    for (int i = 0; i < starts; ++i) {
        Session session;
        if (!session.start(cloud.baseURL())) {
            std::fprintf(stderr, "the application did not become ready\n");
            return 1;
        }
        startToReady.push_back(session.startToReadyMs);
        startStages.push_back(session.stagesMs);
        session.app.stop();
    }

    PasteTarget target;
    Session session;
    if (!target.start() || target.command("stamp", "stamping").isEmpty() || !session.start(cloud.baseURL()) ||
        !focusPasteTarget(target)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }

    // Idle, with the main window on screen: only its animations should run.
    constexpr int idleSeconds = 10;
    const bool logging = qEnvironmentVariableIsSet("ZK_BENCHMARK_LOG");
    if (logging)
        std::fprintf(stderr, "idle with the window open: pid %lld\n", session.app.pid());
    spinFor(2000);
    const std::vector<double> idleWithWindow = idleCpuMs(session.app.pid(), idleSeconds, idleRounds);

    // One series of dictations into the target; false when one did not complete.
    const auto dictate = [&](std::vector<double>& releaseToUpload, std::vector<double>& handedOverToUpload,
                             std::vector<double>& answerToPaste) {
        for (int i = 0; i < dictations; ++i) {
            target.command("clear", "cleared");
            XTestInput::key(XK_Menu, true);
            // Holds of 800 to 819 ms: a fixed hold would release at one place of the
            // recorder's capture period every time, always just before or just after a
            // buffer comes in, and the figure would tell that place rather than the wait.
            spinFor(800 + (i * 7) % 20);
            XTestInput::key(XK_Menu, false);
            const qint64 released = monotonicNanoseconds();
            if (logging)
                std::fprintf(stderr, "%.6f released\n", released / 1e9);
            const QByteArray upload = cloud.output().waitFor("POST /api/transcribe", 10000);
            const QByteArray handedOver = session.app.waitForLog("Recording handed over at monotonic ns ", 2000);
            const QByteArray answered = cloud.output().waitFor("sent 200 POST /api/transcribe", 10000);
            // Ctrl+V as the line edit reports it: Qt::Key_V with Qt::ControlModifier.
            const QByteArray paste = target.waitFor("key 86 67108864 ", 10000);
            const auto uploadAt = trailingNanoseconds(upload);
            const auto answeredAt = trailingNanoseconds(answered);
            const auto pasteAt = trailingNanoseconds(paste);
            if (!uploadAt || !answeredAt || !pasteAt) {
                std::fprintf(stderr, "dictation %d did not complete\n", i + 1);
                return false;
            }
            releaseToUpload.push_back(ms(released, *uploadAt));
            // Not every build says when its recorder was done; that figure is then left out.
            if (const auto handedOverAt = trailingNanoseconds(handedOver))
                handedOverToUpload.push_back(ms(*handedOverAt, *uploadAt));
            answerToPaste.push_back(ms(*answeredAt, *pasteAt));
            waitFor([&] { return target.text().trimmed() == transcript; }, 5000);
            spinFor(1500); // the clipboard comes back and the state settles
        }
        return true;
    };
    std::vector<double> releaseToUpload, handedOverToUpload, answerToPaste;
    if (!dictate(releaseToUpload, handedOverToUpload, answerToPaste))
        return 1;
    const std::optional<Footprint> withWindow = footprintOf(session.app.pid());

    // Idle in the tray: the main window closed as a user closes it, nothing else running.
    // The application should not wake at all.
    std::vector<double> idleInTray;
    const unsigned long window = XTestInput::mappedWindowOf(session.app.pid());
    if (XTestInput::requestClose(window) &&
        waitFor([&] { return XTestInput::mappedWindowOf(session.app.pid()) == 0; }, 5000)) {
        if (logging)
            std::fprintf(stderr, "idle in the tray: pid %lld\n", session.app.pid());
        spinFor(2000);
        idleInTray = idleCpuMs(session.app.pid(), idleSeconds, idleRounds);
    }
    const std::optional<Footprint> inTray = footprintOf(session.app.pid());
    // The usual case: the user dictates into another program with the main window closed.
    std::vector<double> releaseToUploadInTray, handedOverToUploadInTray, answerToPasteInTray;
    if (!idleInTray.empty() && !dictate(releaseToUploadInTray, handedOverToUploadInTray, answerToPasteInTray))
        return 1;
    const std::optional<Footprint> inTrayAfterDictations = footprintOf(session.app.pid());
    session.app.stop();
    // To see where the time goes: ZK_BENCHMARK_LOG=1 QT_MESSAGE_PATTERN="%{time boot} %{message}".
    if (logging)
        std::fprintf(stderr, "%s\n%s\n", session.app.log().allLines().join('\n').constData(),
                     cloud.output().allLines().join('\n').constData());

    std::printf("dictation latency of the built application (%d dictations, %d starts)\n", dictations, starts);
    print("key release -> upload received", releaseToUpload);
    if (!handedOverToUpload.empty())
        print("  recorder done -> upload received", handedOverToUpload);
    print("answer sent -> paste chord in the target", answerToPaste);
    if (!releaseToUploadInTray.empty()) {
        print("  main window closed: key release -> upload", releaseToUploadInTray);
        if (!handedOverToUploadInTray.empty())
            print("  main window closed: recorder done -> upload", handedOverToUploadInTray);
        print("  main window closed: answer -> paste chord", answerToPasteInTray);
    }
    print("start -> window, shortcuts and tray icon ready", startToReady);
    printStartStages(startStages);
    printIdle("idle, main window on screen", idleWithWindow, idleSeconds);
    printIdle("idle in the tray, main window closed", idleInTray, idleSeconds);
    printFootprint("main window open, after the dictations", withWindow);
    printFootprint("in the tray, main window closed", inTray);
    printFootprint("in the tray, after dictating there", inTrayAfterDictations);
    signOutOfKeyring();
    return 0;
}
