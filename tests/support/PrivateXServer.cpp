/*
 * Runs Xvfb as a child process on a randomly chosen display number and holds one xcb connection to
 * it. A non-empty m_display marks success and ends the retry loop; a failed start has its error
 * and output saved, then is killed so that the same QProcess can be started again.
 */
#include "support/PrivateXServer.h"

#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QRandomGenerator>

#include <xcb/xcb.h>

PrivateXServer::PrivateXServer(const QStringList& screenArgs)
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    for (int attempt = 0; attempt < 20 && m_display.isEmpty(); ++attempt) {
        // bounded(300) yields 0 to 299, so the display numbers run from 600 to 899.
        const int number = 600 + int(QRandomGenerator::global()->bounded(300));
        // A number that looks taken still uses up one of the 20 attempts, but leaves no entry in
        // m_failedStarts.
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        if (!startOn(number, screenArgs)) {
            // The output must be taken before the next start(), which discards what the process
            // object still has buffered.
            m_failedStarts += QStringLiteral("[:%1] %2 %3\n")
                                  .arg(number)
                                  .arg(m_server.errorString(), QString::fromLocal8Bit(m_server.readAll()));
            kill();
        }
    }
}

PrivateXServer::~PrivateXServer()
{
    if (m_keeper)
        xcb_disconnect(m_keeper);
    m_keeper = nullptr;
    if (m_server.state() == QProcess::NotRunning)
        return;
    // A polite end first lets Xvfb remove its lock and socket files, which the constructor's check
    // for taken numbers looks at.
    m_server.terminate();
    if (!m_server.waitForFinished(3000)) {
        m_server.kill();
        m_server.waitForFinished(3000);
    }
}

bool PrivateXServer::startOn(int number, const QStringList& screenArgs)
{
    const QString name = QStringLiteral(":%1").arg(number);
    ChildProcesses::endWithThisProcess(m_server);
    m_server.start(QStringLiteral("Xvfb"),
                   QStringList{name} + screenArgs + QStringList{QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(5000))
        return false;
    // Up once it takes a connection; a server that found the number taken exits instead.
    bool up = false;
    waitFor(
        [&] {
            // True only ends the wait here; `up` stays false, so an exited server counts as a
            // failed start.
            if (m_server.state() != QProcess::Running)
                return true;
            xcb_connection_t* c = xcb_connect(name.toLatin1().constData(), nullptr);
            // xcb_connect() returns an object even on failure, and it has to be released with
            // xcb_disconnect() before the next try.
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
                return false;
            }
            up = true;
            m_keeper = c;
            return true;
        },
        10000);
    if (up)
        m_display = name;
    return up;
}

QString PrivateXServer::log()
{
    // Reading drains the server's output: a second call repeats the failed starts but adds only
    // what was printed since.
    return m_failedStarts + QString::fromLocal8Bit(m_server.readAll());
}

// Leaves m_display unchanged, so display() still names the ended server while connection() turns
// null.
void PrivateXServer::kill()
{
    if (m_keeper)
        xcb_disconnect(m_keeper);
    m_keeper = nullptr;
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}
