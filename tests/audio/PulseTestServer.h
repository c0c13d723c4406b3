#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Drives the PulseAudio server of the test command through pactl.
namespace PulseTestServer {

struct Answer {
    bool ok = false;
    QString output;
};

Answer pactl(const QStringList& arguments);
// The index of the loaded module whose arguments contain `argument`; -1 when none.
int moduleIndex(const QString& moduleName, const QString& argument);

// The test microphone as the test command creates it: a remap source over the monitor of
// the null sink that the test tone plays into.
QStringList testMicrophoneModuleArguments();

// Keeps a low-latency record stream on the test sink's monitor for its lifetime. A null
// sink with no such client renders in two-second blocks, so the test microphone would
// deliver its first audio up to two seconds late; no real microphone does that.
class LowLatencyKeeper {
public:
    LowLatencyKeeper();
    ~LowLatencyKeeper();
    // True once the monitor delivers audio at low latency.
    bool ready() const { return m_ready; }

private:
    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
};

} // namespace PulseTestServer
