// The selection reader against owners that answer as programs in the wild do: with other
// types, formats and sizes than asked for, and in pieces (INCR).
#include "platform/x11/X11SelectionReader.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The owner helper, run as its own X client; its reports are read line by line.
class OddOwner {
public:
    explicit OddOwner(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(ZK_ODD_OWNER_PATH), arguments);
    }
    ~OddOwner()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool ready() { return !waitFor("ready").isEmpty(); }
    // The next line starting with `prefix` (lines before it are passed over); empty at the timeout.
    QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            m_process.waitForReadyRead(50);
        }
        return {};
    }

private:
    QProcess m_process;
};

// The bytes the helper hands out in pieces.
QByteArray pieceData()
{
    QByteArray data(200 * 1024, Qt::Uninitialized);
    uint32_t x = 12345;
    for (char& b : data) {
        x = x * 1103515245u + 12345u;
        b = char(uint8_t(x >> 16));
    }
    return data;
}

QHash<QString, QByteArray> byType(const X11SelectionReader::Result& read)
{
    QHash<QString, QByteArray> types;
    for (const Clipboard::Representation& r : read.item)
        types.insert(r.type, r.data);
    return types;
}

class X11SelectionOwners : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty()); }
};

// TIMESTAMP as text, a text format as atoms and a binary one as numbers are none of what
// was asked: they are left out (the time stays unknown), while the plain text and the image
// sent in pieces are kept whole, and the owner sees its transfer through to the end.
TEST_F(X11SelectionOwners, AnswersOfAnotherTypeOrFormatAreLeftOut)
{
    OddOwner owner({QStringLiteral("odd")});
    ASSERT_TRUE(owner.ready());
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 5000);
    EXPECT_TRUE(read.owned);
    EXPECT_TRUE(read.listed);
    EXPECT_FALSE(read.changed);
    EXPECT_TRUE(read.late.isEmpty()) << read.late.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(read.owner.timestamp, 0u);
    const QHash<QString, QByteArray> types = byType(read);
    // Under the owner's own name of it.
    EXPECT_EQ(types.value(QStringLiteral("UTF8_STRING")), QByteArray("odd text"));
    EXPECT_FALSE(types.contains(QStringLiteral("text/plain")));
    EXPECT_EQ(types.value(QStringLiteral("image/png")), pieceData());
    EXPECT_FALSE(types.contains(QStringLiteral("text/html")));
    EXPECT_FALSE(types.contains(QStringLiteral("application/x-zk-wide")));
    EXPECT_FALSE(owner.waitFor("incr done").isEmpty());
}

// A list of formats sent as text is no list: the owner is there, its contents unknown.
TEST_F(X11SelectionOwners, AListSentAsTextIsNoList)
{
    OddOwner owner({QStringLiteral("list-as-text")});
    ASSERT_TRUE(owner.ready());
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 2000);
    EXPECT_TRUE(read.owned);
    EXPECT_FALSE(read.listed);
    EXPECT_TRUE(read.item.isEmpty());
}

// A read that is cancelled ends long before its transfer would, whatever its deadline.
TEST_F(X11SelectionOwners, ACancelledReadEndsSoon)
{
    OddOwner owner({QStringLiteral("incr-only"), QStringLiteral("200")});
    ASSERT_TRUE(owner.ready());
    X11SelectionReader::Progress progress;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        progress.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    // The whole transfer would take the owner about 2.6 s.
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 10000, &progress);
    const qint64 tookMs = timer.elapsed();
    canceller.join();
    // Well short of the 2.6 s the transfer needs, with room for a busy machine.
    EXPECT_LT(tookMs, 2000);
    EXPECT_TRUE(progress.listed());
    EXPECT_TRUE(read.item.isEmpty());
}

// The most memory this process has held since the last reset of the mark, and now.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// An owner that sends far more in pieces than a read keeps: the read gives that format up at
// its limit (without holding much more than the limit meanwhile) and keeps the others.
TEST_F(X11SelectionOwners, AnOwnerSendingPastTheLimitIsGivenUpAndTheRestKept)
{
    const qint64 limitKb = X11SelectionReader::maxReadBytes / 1024;
    OddOwner owner({QStringLiteral("text-and-incr"), QStringLiteral("0"), QString::number(limitKb + 64 * 1024)});
    ASSERT_TRUE(owner.ready());
    ASSERT_TRUE(resetPeakMemory());
    const qint64 before = statusKb("VmRSS:");
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 120000);
    const qint64 grewKb = statusKb("VmHWM:") - before;
    std::printf("the read held at most %lld kB more\n", static_cast<long long>(grewKb));
    EXPECT_TRUE(read.listed);
    const QHash<QString, QByteArray> types = byType(read);
    EXPECT_EQ(types.value(QStringLiteral("UTF8_STRING")), QByteArray("kept text"));
    EXPECT_FALSE(types.contains(QStringLiteral("image/png")));
    EXPECT_EQ(read.tooLarge, QStringList{QStringLiteral("image/png")});
    EXPECT_TRUE(read.late.isEmpty()) << read.late.join(QStringLiteral(", ")).toStdString();
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitiser keeps freed pieces in quarantine, so its peak says nothing of
    // what the read held.
    EXPECT_LT(grewKb, limitKb * 3 / 2);
#endif
}

// An owner sending steadily, a piece every few milliseconds for many seconds: a cancel is
// followed while the pieces keep coming, and the transfer is not taken to its end.
TEST_F(X11SelectionOwners, ACancelWhileDataArrivesIsFollowed)
{
    OddOwner owner({QStringLiteral("incr-only"), QStringLiteral("5"), QString::number(64 * 1024)});
    ASSERT_TRUE(owner.ready());
    X11SelectionReader::Progress progress;
    std::atomic<bool> readEnded{false};
    std::thread canceller([&] {
        // Once the transfer is under way.
        while (!progress.listed() && !readEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        progress.cancel();
    });
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 120000, &progress);
    readEnded = true;
    canceller.join();
    EXPECT_TRUE(progress.listed());
    EXPECT_TRUE(read.item.isEmpty()) << "the transfer was taken to its end after the cancel";
    EXPECT_TRUE(owner.waitFor("incr done", 1000).isEmpty());
}

} // namespace

// A read made ahead is kept at the delivery only on the word of a later read that found
// its owner; anything else that later read found means the selection was copied anew.
TEST(X11ReadAhead, HoldsOnlyWhenTheLaterReadFoundItsOwner)
{
    using X11SelectionReader::Result;
    const auto readOf = [](uint32_t window, uint32_t timestamp, bool changed = false) {
        Result r;
        r.owned = window != 0;
        r.listed = r.owned;
        r.owner = {window, timestamp};
        r.changed = changed;
        return r;
    };
    struct Case {
        const char* what;
        Result ahead;
        Result later;
        bool holds;
    };
    const Case cases[] = {
        {"the same owner and time", readOf(7, 100), readOf(7, 100), true},
        {"the same window, a TIMESTAMP the later read did not get", readOf(7, 100), readOf(7, 0), false},
        {"an owner that gives no TIMESTAMP, the same window", readOf(7, 0), readOf(7, 0), true},
        {"the same window copying anew", readOf(7, 100), readOf(7, 200), false},
        {"another window", readOf(7, 100), readOf(8, 100), false},
        {"no owner now", readOf(7, 100), readOf(0, 0), false},
        {"no owner then", readOf(0, 0), readOf(0, 0), false},
        {"a copy during the read ahead", readOf(7, 100, true), readOf(7, 100), false},
        {"a copy during the later read", readOf(7, 100), readOf(7, 100, true), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11SelectionReader::readAheadHolds(c.ahead, c.later), c.holds) << c.what;
}
