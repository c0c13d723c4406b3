#pragma once

#include "platform/SyntheticKeyboard.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Other programs of a Wayland session for the tests to type into and copy with.
namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts text on the Wayland clipboard (or primary) as another program would.
void copyToWayland(const QString& text, bool primary = false)
{
    QStringList args;
    if (primary)
        args << QStringLiteral("--primary");
    args << QStringLiteral("--") << text;
    ASSERT_EQ(QProcess::execute(QStringLiteral("wl-copy"), args), 0);
    const QString pasteFlag = primary ? QStringLiteral("--primary") : QStringLiteral("--no-newline");
    ASSERT_TRUE(waitFor([&] {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"),
                    primary ? QStringList{QStringLiteral("--primary"), QStringLiteral("--no-newline")}
                            : QStringList{QStringLiteral("--no-newline")});
        return paste.waitForFinished(3000) && QString::fromUtf8(paste.readAllStandardOutput()) == text;
    }));
}

class Program {
public:
    Program(const QString& program, const QStringList& args, const QStringList& environment = {})
    {
        ChildProcesses::endWithThisProcess(m_process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program, args);
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

// Saves the editor's text with Ctrl+S until the file holds `expected` (the editor may end
// it with a line break of its own): the paste before it reads the clipboard from another
// program, so a save may come before the text is in, and saving an unchanged text writes
// nothing.
inline bool saveUntilTheFileHolds(SyntheticKeyboard& keys, VirtualKeyCode s, const QString& file,
                                  const QByteArray& expected)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!keys.sendPasteChord(PasteChord::controlV, s).ok())
            return false;
        if (waitFor(
                [&] {
                    QByteArray saved = readFile(file);
                    if (saved.endsWith('\n'))
                        saved.chop(1);
                    return saved == expected;
                },
                1500))
            return true;
    }
    return false;
}

} // namespace
