#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real terminal emulator under the test display running `cat` into a file, so the file
// holds exactly the bytes that reached the program inside (the terminal line is raw, so
// a stray ^V or a carriage return shows). There is no window manager: start() gives the
// terminal the input focus and names it the active window, as one would.
class TerminalTarget {
public:
    // `program` with the options that come before its "-e" (xterm, stterm, ...).
    TerminalTarget(QString program, QStringList options);
    ~TerminalTarget();

    // Starts the terminal and waits until `cat` runs and the window has the focus.
    bool start();
    // Waits, running the event loop (the terminal may ask us for a selection), until the
    // file holds `expected`; then a short grace period to catch anything arriving after it.
    // The bytes that arrived.
    QByteArray waitForInput(const QByteArray& expected, int timeoutMs = 5000);

private:
    bool focus();

    QString m_program;
    QStringList m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    unsigned long m_window = 0; // the terminal's own window (WINDOWID)
    unsigned long m_topLevel = 0;
};
