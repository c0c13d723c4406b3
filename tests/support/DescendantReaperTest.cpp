// The test process's children and what they detached end with it, however it ends.
#include "support/DescendantReaper.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool alive(qint64 pid)
{
    // A zombie waiting for its parent counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// Run only inside the test below, as the test process that is killed: it detaches a
// program of its own (a new session, its parent gone at once, as a desktop launcher
// does), says which, and waits to be killed.
TEST(DescendantReaperChild, DISABLED_DetachesAProgramAndWaits)
{
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("600")}, QString(), &pid));
    std::printf("detached %lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    spinFor(60000);
}

TEST(DescendantReaper, WhatAKilledTestProcessDetachedEndsWithIt)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(
        {QStringLiteral("--gtest_filter=DescendantReaperChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    qint64 detached = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            output += child.readAll();
            const qsizetype at = output.indexOf("detached ");
            if (at < 0 || output.indexOf('\n', at) < 0)
                return false;
            detached = output.mid(at + 9, output.indexOf('\n', at) - at - 9).toLongLong();
            return true;
        },
        30000))
        << output.toStdString();
    ASSERT_GT(detached, 0);
    ASSERT_TRUE(alive(detached));

    ::kill(pid_t(child.processId()), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return !alive(detached); }, 10000)) << "the detached program outlived the test process";
    // Its report of the kill goes to the test's output after the test process is gone,
    // too late for the pipe read here.
    EXPECT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
    if (alive(detached))
        ::kill(pid_t(detached), SIGKILL);
}

} // namespace
