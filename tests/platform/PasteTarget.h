#pragma once

#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <utility>

// Drives the paste-target helper (helpers/paste_target_main.cpp), another X client with
// a focused line edit. Everything waits while running the event loop, so this process
// can serve the clipboard it owns meanwhile.
class PasteTarget {
public:
    PasteTarget()
    {
        m_process.setProgram(QStringLiteral(ZK_PASTE_TARGET_PATH));
        ChildProcesses::endWithThisProcess(m_process);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                m_lines.append(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
            }
        });
    }
    ~PasteTarget()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Starts the helper and waits until its window has the focus.
    bool start()
    {
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QByteArray ready = waitFor("ready ");
        m_windowId = ready.mid(6).toULongLong();
        return m_windowId != 0;
    }
    unsigned long windowId() const { return m_windowId; }

    // Sends a command and waits for the first line that starts with `reply`.
    QByteArray command(const QByteArray& line, const QByteArray& reply, int timeoutMs = 5000)
    {
        m_process.write(line + '\n');
        return waitFor(reply, timeoutMs);
    }

    // The first unread line starting with `prefix`, consumed with every line before it;
    // empty after the timeout.
    QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 5000)
    {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < m_lines.size(); ++i) {
                    if (m_lines[i].startsWith(prefix)) {
                        found = m_lines[i];
                        m_lines.remove(0, i + 1);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Whether a line starting with `prefix` arrives within the time (consuming it).
    bool sees(const QByteArray& prefix, int timeoutMs) { return !waitFor(prefix, timeoutMs).isEmpty(); }

    QString text() { return QString::fromUtf8(QByteArray::fromBase64(command("text", "text ").mid(5))); }

    // The clipboard (or PRIMARY) as the helper reads it: (format, bytes) in its order.
    QList<std::pair<QString, QByteArray>> clipboardFormats(bool primary = false)
    {
        QList<std::pair<QString, QByteArray>> formats;
        m_process.write(primary ? "dump primary\n" : "dump\n");
        for (;;) {
            // Each line is the helper's read of one format from its owner, which a busy
            // machine (or a large image) can hold up for seconds.
            const QByteArray line = waitFor("", 20000);
            if (line.isEmpty() || line == "end")
                break;
            if (!line.startsWith("format "))
                continue;
            const QList<QByteArray> parts = line.split(' ');
            formats.append({QString::fromUtf8(parts.value(1)), QByteArray::fromBase64(parts.value(2))});
        }
        return formats;
    }
    // The bytes of one format as the helper reads it; null when it is not offered.
    QByteArray clipboardFormat(const QString& type, bool primary = false)
    {
        for (const auto& [format, data] : clipboardFormats(primary)) {
            if (format == type)
                return data;
        }
        return {};
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
    unsigned long m_windowId = 0;
};
