/*
 * Runs PulseAudio's command line tools as child processes, for tests that need the test server's
 * state or a steady low-latency microphone. Queries block until pactl exits and come back as a
 * success flag plus text, which the module lookup then splits into lines and fields. The keeper
 * instead holds a recording process open from its constructor to its destructor, and its ready
 * flag is settled before the constructor returns.
 */
#include "PulseTestServer.h"

#include "support/ChildProcesses.h"

#include <QElapsedTimer>
#include <QTest>

namespace PulseTestServer {

Answer pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    Answer answer;
    // A pactl that cannot start, or is still running after five seconds, gives the default answer:
    // not ok, with empty output.
    if (!process.waitForFinished(5000))
        return answer;
    answer.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    answer.output = QString::fromUtf8(process.readAllStandardOutput());
    return answer;
}

int moduleIndex(const QString& moduleName, const QString& argument)
{
    const Answer modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    for (const QString& line : modules.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The name must match exactly, while the argument may be a part of the field, such as one
        // key=value pair out of several.
        if (fields.size() >= 3 && fields[1] == moduleName && fields[2].contains(argument))
            return fields[0].toInt();
    }
    return -1;
}

QStringList testMicrophoneModuleArguments()
{
    return {QStringLiteral("module-remap-source"), QStringLiteral("master=zk_test_sink.monitor"),
            QStringLiteral("source_name=zk_test_mic"),
            QStringLiteral("source_properties=device.description=ZkTestMicrophone")};
}

LowLatencyKeeper::LowLatencyKeeper() : m_process(std::make_unique<QProcess>())
{
    m_process->setStandardErrorFile(QProcess::nullDevice());
    ChildProcesses::endWithThisProcess(*m_process);
    m_process->start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                               QStringLiteral("-d"), QStringLiteral("zk_test_sink.monitor")});
    if (!m_process->waitForStarted(3000))
        return;
    // The sink takes the low latency once its current block is done; from then on the
    // monitor's audio comes in small pieces, one right after the other.
    QElapsedTimer clock;
    clock.start();
    int quickReads = 0;
    while (clock.elapsed() < 5000 && quickReads < 10) {
        if (m_process->waitForReadyRead(50)) {
            m_process->readAllStandardOutput();
            ++quickReads;
        } else {
            // A gap of 50 ms without data restarts the count, so ten reads must follow one
            // another; a single large block cannot pass as low latency.
            quickReads = 0;
        }
    }
    m_ready = quickReads >= 10;
    // Whatever comes later is thrown away whenever the test lets events run.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [p = m_process.get()] { p->readAllStandardOutput(); });
}

LowLatencyKeeper::~LowLatencyKeeper()
{
    m_process->kill();
    m_process->waitForFinished(3000);
}

} // namespace PulseTestServer
