// The start and the resident memory of the built application against two bare programs
// of the same kind, run side by side on the same display in alternating order (run it
// inside scripts/with-test-servers.sh):
//   bare            a Qt Widgets program with a tray icon and a 980x640 window with one label
//   bare+app libs   the same program linked against every library the application links
//   app             the application's first start (no setup done): its first-run window
// For each: exec -> its window mapped (a tray host running, started here), and, once the
// window is closed as a user closes it, the resident memory and threads in the tray.
// Prints medians, the ratios the application is held to and, from one more start with its
// debug log on, the application's own start stages (and with ZK_BENCHMARK_MAPPINGS set, the
// mappings that hold its memory in the tray).
//   start_footprint_benchmark [rounds]
#include "e2e/AppUnderTest.h"
#include "e2e/ProcessFootprint.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double ms(qint64 fromNs, qint64 toNs)
{
    return double(toNs - fromNs) / 1e6;
}

// The shared libraries a program loads, as the dynamic loader resolves them.
int libraryCount(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(10000))
        return -1;
    int count = 0;
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n'))
        count += line.contains("=>") ? 1 : 0;
    return count;
}

// A tray host docked at the top of the screen, as on a desktop.
class TrayHost {
public:
    bool start()
    {
        ChildProcesses::endWithThisProcess(m_process);
        m_process.start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
        return m_process.waitForStarted(5000) && waitFor([] { return XTestInput::trayHostRunning(); }, 10000);
    }
    ~TrayHost()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

struct Run {
    double startToMapMs = 0;
    std::optional<Footprint> inTray;
    std::map<QByteArray, double> stagesMs;
};

// The mappings of a process that hold the most resident memory, summed by file (the
// anonymous ones by their name, "[heap]" say), to standard error.
void printLargestMappings(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<QByteArray, double> kbByName;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':'))
            current = fields.size() >= 6 ? fields[5] : QByteArray("[anonymous]");
        else if (fields.size() >= 2 && fields[0] == "Rss:")
            kbByName[current] += fields[1].toDouble();
    }
    std::vector<std::pair<double, QByteArray>> sorted;
    for (const auto& [name, kb] : kbByName)
        sorted.emplace_back(kb, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 30; ++i)
        std::fprintf(stderr, "  %8.0f kB  %s\n", sorted[i].first, sorted[i].second.constData());
}

// One program's start: `start` launches it and gives its process id (0 on failure).
// Measured from just before the launch to the map of its first normal window, then the
// window is closed and, after the program settled, its footprint read.
std::optional<Run> measure(const std::function<qint64()>& start, const std::function<void()>& stop,
                           bool printMappings = false)
{
    MappedWindowWatch watch;
    if (!watch.isValid())
        return std::nullopt;
    Run run;
    const qint64 t0 = monotonicNanoseconds();
    const qint64 pid = start();
    if (pid <= 0)
        return std::nullopt;
    unsigned long window = 0;
    const QDeadlineTimer deadline(15000);
    while (!window && !deadline.hasExpired()) {
        for (const MappedWindowWatch::Mapped& m : watch.take()) {
            if (!window && !m.overrideRedirect && m.pid == pid && m.width >= 300) {
                window = m.window;
                run.startToMapMs = ms(t0, monotonicNanoseconds());
            }
        }
        if (!window)
            QThread::usleep(300);
    }
    if (!window || !waitFor([pid] { return XTestInput::embeddedWindowOf(pid) != 0; }, 10000)) {
        stop();
        return std::nullopt;
    }
    spinFor(1500);
    if (XTestInput::requestClose(window) && waitFor([pid] { return XTestInput::mappedWindowOf(pid) == 0; }, 5000)) {
        // What the program does on its way to rest (a deferred release, the allocator's trim).
        spinFor(3000);
        run.inTray = footprintOf(pid);
        if (printMappings)
            printLargestMappings(pid);
    }
    stop();
    return run;
}

void printRow(const char* what, const std::vector<double>& startMs, const std::vector<double>& rssMB,
              const std::vector<double>& threads, int libraries)
{
    std::printf("%-16s exec -> window mapped %7.1f ms (min %6.1f, max %6.1f)   in the tray %6.1f MB resident, "
                "%4.0f threads   %3d libraries\n",
                what, median(startMs), startMs.empty() ? 0 : *std::min_element(startMs.begin(), startMs.end()),
                startMs.empty() ? 0 : *std::max_element(startMs.begin(), startMs.end()), median(rssMB), median(threads),
                libraries);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    TrayHost tray;
    if (!tray.start()) {
        std::fprintf(stderr, "the tray host (trayer) did not take the system tray\n");
        return 1;
    }
    const QString barePath = QStringLiteral(ZK_BARE_PATH);
    const QString bareWithLibrariesPath = QStringLiteral(ZK_BARE_WITH_APP_LIBRARIES_PATH);
    const QString appPath = qEnvironmentVariable("ZK_APP_UNDER_TEST", QStringLiteral(ZK_APP_PATH));
    // Nothing of the application's start reaches a network: its service address is a
    // closed loopback port.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");

    enum Program { bare, bareWithLibraries, app, programCount };
    const char* names[programCount] = {"bare", "bare+app libs", "app"};
    std::vector<double> startMs[programCount], rssMB[programCount], threads[programCount];

    const auto runOnce = [&](Program program, bool logStages) -> std::optional<Run> {
        AppHome home;
        AppProcess appProcess;
        LineProcess bareProcess(QProcess::StandardError);
        std::optional<Run> run;
        if (program == app) {
            // The debug log costs the start its writes: it is on only for the stages.
            const QList<QPair<QString, QString>> logging = {
                {QStringLiteral("QT_LOGGING_RULES"),
                 logStages ? QStringLiteral("app.zerbkorvel.*.debug=true") : QStringLiteral("app.zerbkorvel.*=false")}};
            run = measure([&] { return appProcess.start(home, nowhere, {}, appPath, logging) ? appProcess.pid() : 0; },
                          [&] { appProcess.stop(); }, logStages && qEnvironmentVariableIsSet("ZK_BENCHMARK_MAPPINGS"));
            if (run && logStages) {
                static const QByteArray marker = "Start stage ";
                for (const QByteArray& line : appProcess.log().allLines()) {
                    const qsizetype at = line.indexOf(marker);
                    const qsizetype end = line.lastIndexOf(" at monotonic ns ");
                    const auto stamp = trailingNanoseconds(line);
                    if (at >= 0 && end > at && stamp)
                        run->stagesMs.emplace(line.mid(at + marker.size(), end - at - marker.size()), *stamp / 1e6);
                }
            }
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), home.home());
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir());
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            const QString path = program == bare ? barePath : bareWithLibrariesPath;
            run = measure(
                [&] { return bareProcess.start(path, {}, environment) ? bareProcess.process().processId() : 0; },
                [&] { bareProcess.stop(); });
        }
        return run;
    };

    for (int round = 0; round < rounds; ++round) {
        // Each round in another order, so no program always comes right after the same one.
        for (int i = 0; i < programCount; ++i) {
            const auto program = Program((round + i) % programCount);
            const std::optional<Run> run = runOnce(program, false);
            if (!run || !run->inTray) {
                std::fprintf(stderr, "%s did not come up or did not go to the tray\n", names[program]);
                return 1;
            }
            startMs[program].push_back(run->startToMapMs);
            rssMB[program].push_back(run->inTray->residentMB);
            threads[program].push_back(run->inTray->threads);
        }
    }
    const std::optional<Run> staged = runOnce(app, true);

    std::printf("start and footprint, %d alternating rounds (medians)\n", rounds);
    printRow(names[bare], startMs[bare], rssMB[bare], threads[bare], libraryCount(barePath));
    printRow(names[bareWithLibraries], startMs[bareWithLibraries], rssMB[bareWithLibraries], threads[bareWithLibraries],
             libraryCount(bareWithLibrariesPath));
    printRow(names[app], startMs[app], rssMB[app], threads[app], libraryCount(appPath));
    const double startRatio = median(startMs[app]) / median(startMs[bare]);
    const double memoryRatio = median(rssMB[app]) / median(rssMB[bareWithLibraries]);
    std::printf("start:  app / bare              %5.2fx   (goal <= 1.50x)\n", startRatio);
    std::printf("memory: app / bare+app libs     %5.2fx   (goal <= 1.30x)\n", memoryRatio);
    if (staged) {
        std::printf("the application's start stages (one start with its debug log on, from its main):\n");
        std::vector<std::pair<double, QByteArray>> ordered;
        for (const auto& [stage, at] : staged->stagesMs)
            ordered.emplace_back(at, stage);
        std::sort(ordered.begin(), ordered.end());
        const double from = ordered.empty() ? 0 : ordered.front().first;
        for (const auto& [at, stage] : ordered)
            std::printf("  %8.2f ms  %s\n", at - from, stage.constData());
    }
    return 0;
}
