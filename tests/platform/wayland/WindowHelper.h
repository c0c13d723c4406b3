#pragma once

// The test windows of the Wayland window-context tests: the helper program
// (helpers/wayland_window_main.cpp) as a native Wayland window or an X11 client.

#include <QProcess>
#include <QProcessEnvironment>

#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <memory>
#include <string>

constexpr int windowWaitMs = 20000;

// A helper program's window in a process of its own; its output's first line says it is up.
class WindowHelper {
public:
    WindowHelper(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        ChildProcesses::endWithThisProcess(m_process);
        m_process.start(program, args);
        if (!m_process.waitForStarted(5000)) {
            m_failure = "the helper did not start: " + m_process.errorString().toStdString();
            return;
        }
        waitFor(
            [this] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains('\n') || m_process.state() != QProcess::Running;
            },
            windowWaitMs);
        if (!m_output.contains('\n'))
            m_failure = "the helper's window did not come up: " + m_process.readAllStandardError().toStdString();
    }
    ~WindowHelper() { close(); }
    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(3000);
    }
    qint64 pid() const { return m_process.processId(); }
    QByteArray firstLine() const { return m_output.left(m_output.indexOf('\n')); }
    std::string failure() const { return m_failure; }

private:
    QProcess m_process;
    QByteArray m_output;
    std::string m_failure;
};

// A native Wayland window of the app id and title, filled with `colour`.
inline std::unique_ptr<WindowHelper> waylandWindow(const QString& appId, const QString& title, QRgb colour)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    return std::make_unique<WindowHelper>(QStringLiteral(ZK_WAYLAND_WINDOW_PATH),
                                          QStringList{appId, title, QString::number(colour & 0xffffff, 16)}, env);
}

// An X11 client through XWayland of the WM_CLASS class, filled with `colour`.
inline std::unique_ptr<WindowHelper> x11Window(const QString& windowClass, const QString& title, QRgb colour)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return std::make_unique<WindowHelper>(QStringLiteral(ZK_WAYLAND_WINDOW_PATH),
                                          QStringList{windowClass, title, QString::number(colour & 0xffffff, 16)}, env);
}
