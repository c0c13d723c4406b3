// How long a grabbed key press holds the desktop's keyboard: from XTest's press to the
// moment the focused window of another client has it. Super is grabbed by the default
// toggle shortcut and passed on alone, so this is what every Super press on the desktop
// costs; an ungrabbed key gives the same trip with no answer in it.
#include "platform/x11/X11KeyEventSource.h"
#include "shortcuts/HotkeyManager.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <poll.h>

// X11 headers last: their macros clash with names in the others.
#include "X11ProbeWindow.h"

namespace {

X11Probe::ProbeWindow* g_probe = nullptr;

// Waits on the probe's connection itself: the time is the trip, not a polling interval.
bool awaitKeyEvent(int type)
{
    Display* d = g_probe->display();
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == type)
                return true;
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        if (::poll(&fd, 1, 1000) <= 0)
            return false;
    }
}

void typeAndWait(benchmark::State& state, KeySym sym)
{
    for (auto _ : state) {
        g_probe->type(sym, true);
        if (!awaitKeyEvent(KeyPress)) {
            state.SkipWithError("the press never reached the window");
            break;
        }
        state.PauseTiming();
        g_probe->type(sym, false);
        awaitKeyEvent(KeyRelease);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_GrabbedPressPassedOn(benchmark::State& state)
{
    typeAndWait(state, XK_Super_L);
}
BENCHMARK(BM_GrabbedPressPassedOn)->Unit(benchmark::kMicrosecond);

void BM_UngrabbedPress(benchmark::State& state)
{
    typeAndWait(state, XK_a);
}
BENCHMARK(BM_UngrabbedPress)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    X11Probe::ProbeWindow probe;
    if (!probe.ok()) {
        std::fprintf(stderr, "key answer benchmark: no X display (run it under scripts/with-test-servers.sh)\n");
        return 1;
    }
    g_probe = &probe;
    X11KeyEventSource source;
    HotkeyManager manager(&source);
    if (manager.start({})) {
        std::fprintf(stderr, "key answer benchmark: the shortcuts could not be watched\n");
        return 1;
    }
    probe.settle();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    manager.stop();
    return 0;
}
