#include "platform/xdg/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString uniqueName()
{
    static int n = 0;
    return "zk-test-single-" + QString::number(QCoreApplication::applicationPid()) + "-" + QString::number(++n);
}

// Sends one line to a local socket from a child process running as `uid`; true when the
// child could connect and write.
bool sendAs(uid_t uid, const QString& path, const char* line)
{
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        const ssize_t n = ::write(fd, line, std::strlen(line));
        ::_exit(n == ssize_t(std::strlen(line)) ? 0 : 4);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, ASecondCopyAsksTheFirstToReopen)
{
    QTemporaryDir folder;
    const QString name = uniqueName();
    SingleInstance first(name, folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.path() + "/" + name).constData(), &st), 0)
        << "the socket is in the folder it was given";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    SingleInstance second(name, folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(reopened.wait(3000));
    EXPECT_EQ(reopened.count(), 1);
}

// The copy an update starts asks the running one for the socket: it gets it only while the
// running one expects that, and a launch afterwards reaches the copy that took it.
TEST(SingleInstance, TheSocketIsHandedOverOnlyWhenExpected)
{
    for (const bool expected : {true, false}) {
        SCOPED_TRACE(expected ? "expected" : "not expected");
        QTemporaryDir folder;
        const QString name = uniqueName();
        SingleInstance first(name, folder.path());
        ASSERT_TRUE(first.claim());
        first.expectHandOver(expected);
        QSignalSpy handedOver(&first, &SingleInstance::handedOver);
        QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

        // The new copy asks from a thread of its own; the running one answers on this one.
        std::atomic<int> taken{-1};
        std::atomic<bool> done{false};
        std::thread newCopy([&] {
            SingleInstance second(name, folder.path());
            taken = second.takeOver() ? 1 : 0;
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        QElapsedTimer waited;
        waited.start();
        while (taken < 0 && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(taken, expected ? 1 : 0);
        EXPECT_EQ(first.holdsSocket(), !expected);
        EXPECT_EQ(handedOver.count(), expected ? 1 : 0);
        if (expected) {
            // A launch now finds the copy that took the socket, not a free one.
            SingleInstance third(name, folder.path());
            EXPECT_FALSE(third.claim());
        } else {
            waited.restart();
            while (reopened.count() == 0 && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(reopened.count(), 1) << "the asking copy stepped back as a launch does";
        }
        done = true;
        newCopy.join();
    }
}

TEST(SingleInstance, WithoutAPrivateFolderItRunsWithoutASocket)
{
    // No private folder could be made: the socket must not land in the root instead.
    const QString name = uniqueName();
    SingleInstance first(name, QString());
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(first.socketPath().isEmpty());
    struct stat st {};
    EXPECT_NE(::lstat(QFile::encodeName("/" + name).constData(), &st), 0) << "no socket in the root";
    ::unlink(QFile::encodeName("/" + name).constData());
    SingleInstance second(name, QString());
    EXPECT_TRUE(second.claim()) << "nothing to hand over to";
}

TEST(SingleInstance, AStaleSocketFileDoesNotStopTheStart)
{
    QTemporaryDir folder;
    const QString name = uniqueName();
    {
        SingleInstance crashed(name, folder.path());
        ASSERT_TRUE(crashed.claim());
    }
    SingleInstance next(name, folder.path());
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstance, AMessageFromAnotherUserIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    QTemporaryDir folder;
    // Opened up on purpose, so the other user can reach the socket at all.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString name = uniqueName();
    SingleInstance first(name, folder.path());
    ASSERT_TRUE(first.claim());
    const QString path = first.socketPath();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    QSignalSpy commands(&first, &SingleInstance::dictationCommandReceived);

    ASSERT_TRUE(sendAs(65534, path, "reopen\n")) << "the other user could not reach the socket";
    ASSERT_TRUE(sendAs(65534, path, "dictation start\n"));
    // Our own message comes after it: once it has been acted on, the foreign one has been seen too.
    ASSERT_TRUE(sendAs(::getuid(), path, "reopen\n"));
    ASSERT_TRUE(reopened.wait(3000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reopened.count(), 1) << "the other user's message was acted on";
    EXPECT_EQ(commands.count(), 0) << "the other user's dictation command was acted on";
}

// The desktop's shortcut settings run a command that hands its word to the running copy
// and returns; with no copy running it reports that instead of starting one.
TEST(SingleInstance, DictationCommandsReachTheRunningCopyInOrder)
{
    QTemporaryDir folder;
    const QString name = uniqueName();
    SingleInstance sender(name, folder.path());
    EXPECT_FALSE(sender.sendDictationCommand("start")) << "a command reported taken with no copy running";

    SingleInstance first(name, folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy commands(&first, &SingleInstance::dictationCommandReceived);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    for (const char* word : {"start", "stop", "toggle", "cancel"})
        ASSERT_TRUE(sender.sendDictationCommand(word)) << word;
    for (int i = 0; i < 100 && commands.count() < 4; ++i)
        commands.wait(50);
    ASSERT_EQ(commands.count(), 4);
    const QList<QByteArray> expected = {"start", "stop", "toggle", "cancel"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(commands.at(i).at(0).toByteArray(), expected.at(i));
    EXPECT_EQ(reopened.count(), 0) << "a command was taken for a launch";
}

TEST(SingleInstance, TheRuntimeFolderIsUsedOnlyWhenItIsPrivate)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        mode_t mode;
        bool used;
    } cases[] = {{"private", 0700, true}, {"group can enter", 0750, false}, {"open to all", 0777, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), c.mode), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString folder = SingleInstance::defaultFolder();
        EXPECT_EQ(folder == runtime.path(), c.used) << folder.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 077, 0u) << "the folder chosen is closed to others";
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
