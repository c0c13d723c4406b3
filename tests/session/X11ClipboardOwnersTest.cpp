// The clipboard saved around a delivery against real owners under the test Xvfb: xclip
// holding a large screenshot, a Qt program converting one while every core is busy, owners
// that have stopped answering, and owners that change many times a second.
#include "platform/PasteTarget.h"

#include "app/AppState.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/XTestKeyboard.h"
#include "support/AppStateFixture.h"
#include "support/BusyCores.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>

class X11ClipboardTestAccess {
public:
    static bool preparedReadDone(const X11Clipboard& clipboard) { return clipboard.preparedReadDone(); }
    static int liveReaders() { return X11Clipboard::liveReaders(); }
};

namespace {

// The clipboard must reach other X clients, which only Qt's xcb platform does. The test
// main reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// A screenshot no compressor shortens: every pixel random.
QImage noisyImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(47);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        random.fillRange(line, width);
        for (int x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

QImage asRgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// xclip's answer for one target of a selection; empty when it gives none. The event loop
// runs meanwhile: this process may be the owner that answers.
QByteArray xclipOut(const char* selection, const char* target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                          QString::fromLatin1(selection), QStringLiteral("-t"),
                                          QString::fromLatin1(target)});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000)) {
        xclip.kill();
        xclip.waitForFinished(2000);
        return {};
    }
    return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray();
}

// xclip in the foreground holding one selection with text; stopped and resumed on demand.
class HeldXclip {
public:
    HeldXclip(const char* selection, const QByteArray& text)
    {
        m_process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                  QString::fromLatin1(selection), QStringLiteral("-i")});
        if (m_process.waitForStarted(5000)) {
            m_process.write(text);
            m_process.closeWriteChannel();
        }
    }
    ~HeldXclip()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    void stop() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    QProcess m_process;
};

// The selection reader's test owner (tests/platform/helpers), run as its own X client.
class OddOwner {
public:
    explicit OddOwner(const QStringList& arguments) { m_process.start(QStringLiteral(ZK_ODD_OWNER_PATH), arguments); }
    ~OddOwner()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    // The next line starting with `prefix`; empty at the timeout. The event loop runs meanwhile.
    QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 10000)
    {
        QByteArray found;
        // Found or not, `found` says.
        (void)QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QByteArray line = m_process.readLine().trimmed();
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

private:
    QProcess m_process;
};

// Every target another program sees on a selection, with its bytes, as xclip reads them.
QMap<QByteArray, QByteArray> xclipContents(const char* selection)
{
    QMap<QByteArray, QByteArray> contents;
    for (const QByteArray& target : xclipOut(selection, "TARGETS").split('\n')) {
        if (!target.isEmpty() && target != "TARGETS" && target != "TIMESTAMP" && target != "MULTIPLE")
            contents.insert(target, xclipOut(selection, target.constData()));
    }
    return contents;
}

QByteArrayList xclipTargets(const char* selection)
{
    QByteArrayList targets = xclipOut(selection, "TARGETS").split('\n');
    targets.removeAll(QByteArray());
    std::sort(targets.begin(), targets.end());
    return targets;
}

class X11ClipboardOwners : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "the clipboard must reach the other client through Qt's xcb platform";
        ASSERT_TRUE(target.start());
        Platform p = fx.platform();
        p.clipboard = &clipboard;
        p.primarySelection = &primarySelection;
        p.keyboard = &keyboard;
        p.scheduler = nullptr;
        state = std::make_unique<AppState>(p);
    }
    void TearDown() override
    {
        // Whatever owner a test left behind lets go.
        clipboard.writeText(QStringLiteral("done"));
        primarySelection.writeText(QStringLiteral("done"));
    }

    // Another program has taken the selection, and this side has heard of it.
    static bool heardOfACopy(X11Clipboard& selection, qint64 countBefore)
    {
        return QTest::qWaitFor([&] { return selection.changeCount() > countBefore; }, 10000);
    }

    AppStateFixture fx;
    // A dictation: the read made ahead (done within `readBoundMs`), then the delivery
    // into the cleared target.
    ::testing::AssertionResult dictates(int readBoundMs)
    {
        clipboard.prepareSnapshot();
        if (!QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(clipboard); }, readBoundMs))
            return ::testing::AssertionFailure() << "the read ahead did not end";
        if (target.command("clear", "cleared").isEmpty())
            return ::testing::AssertionFailure() << "the target was not cleared";
        state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
        if (!QTest::qWaitFor([&] { return target.text() == QStringLiteral("Dictated"); }, 10000))
            return ::testing::AssertionFailure() << "pasted: " << target.text().toStdString();
        return ::testing::AssertionSuccess();
    }

    X11Clipboard clipboard;
    X11Clipboard primarySelection{X11Clipboard::Selection::primary};
    XTestKeyboard keyboard;
    PasteTarget target;
    std::unique_ptr<AppState> state;
};

// `maim -s | xclip -selection clipboard -t image/png`: xclip answers every target with its
// PNG, TIMESTAMP included, and many megabytes come in pieces. After the dictation the same
// pixels are on the clipboard again.
TEST_F(X11ClipboardOwners, AScreenshotCopiedWithXclipComesBackAfterADictation)
{
    const QImage image = noisyImage(3840, 2160);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("screenshot.png"));
    ASSERT_TRUE(image.save(path, "PNG", 90));
    ASSERT_GT(QFileInfo(path).size(), 8 * 1024 * 1024) << "the screenshot should be many megabytes";

    const qint64 before = clipboard.changeCount();
    // xclip goes to the background by itself and holds the clipboard until it loses it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                          QStringLiteral("-t"), QStringLiteral("image/png"),
                                                          QStringLiteral("-i"), path}),
              0);
    ASSERT_TRUE(heardOfACopy(clipboard, before));
    // The dictation: the read made ahead, then the delivery.
    ASSERT_TRUE(dictates(30000));
    EXPECT_FALSE(state->statusText().contains(QStringLiteral("Not kept"))) << state->statusText().toStdString();

    // Once the restore has run, xclip reads the screenshot back.
    QImage back;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            back = QImage::fromData(xclipOut("clipboard", "image/png"), "PNG");
            return !back.isNull();
        },
        20000));
    EXPECT_EQ(back.size(), image.size());
    EXPECT_TRUE(asRgb32(back) == asRgb32(image)) << "other pixels came back";
}

// A Qt program converting its 4K screenshot while every core is busy takes seconds and
// says nothing meanwhile: the read made ahead counts as under way all that time (its
// process is at work) and brings the image in the end.
TEST_F(X11ClipboardOwners, AQtOwnerConvertingOnABusyMachineIsStillUnderWay)
{
    const qint64 before = clipboard.changeCount();
    const QByteArray imaged = target.command("image 3840 2160", "imaged ", 20000);
    ASSERT_FALSE(imaged.isEmpty());
    ASSERT_TRUE(heardOfACopy(clipboard, before));
    BusyCores busy;
    ASSERT_GT(busy.count(), 0);
    clipboard.prepareSnapshot();
    QElapsedTimer timer;
    timer.start();
    int givenUp = 0;
    while (!X11ClipboardTestAccess::preparedReadDone(clipboard) && timer.elapsed() < 30000) {
        // In this order: a read that ends in between is not under way, but done.
        if (!clipboard.preparedReadUnderWay() && !X11ClipboardTestAccess::preparedReadDone(clipboard))
            ++givenUp;
        QTest::qWait(5);
    }
    const qint64 tookMs = timer.elapsed();
    ASSERT_TRUE(X11ClipboardTestAccess::preparedReadDone(clipboard));
    std::printf("the busy Qt owner handed over its image after %lld ms\n", static_cast<long long>(tookMs));
    EXPECT_EQ(givenUp, 0) << "the read of an owner at work was seen as given up";
    const QList<Clipboard::Item> items = clipboard.items();
    ASSERT_EQ(items.size(), 1);
    QByteArray png;
    for (const Clipboard::Representation& r : items.first()) {
        if (r.type == QStringLiteral("image/png"))
            png = r.data;
    }
    EXPECT_EQ(asRgb32(QImage::fromData(png, "PNG")).size(), QSize(3840, 2160));
}

// xclip stopped (SIGSTOP) while it holds both selections answers nothing: its reads are
// given up, and the delivery's reads of them return at once, naming what was not kept.
TEST_F(X11ClipboardOwners, AStoppedOwnerOfBothSelectionsIsGivenUpAtOnce)
{
    const qint64 clipboardBefore = clipboard.changeCount();
    const qint64 primaryBefore = primarySelection.changeCount();
    HeldXclip clipboardOwner("clipboard", "copied earlier");
    HeldXclip primaryOwner("primary", "selected earlier");
    ASSERT_TRUE(heardOfACopy(clipboard, clipboardBefore));
    ASSERT_TRUE(heardOfACopy(primarySelection, primaryBefore));
    clipboardOwner.stop();
    primaryOwner.stop();
    for (X11Clipboard* selection : {&clipboard, &primarySelection}) {
        selection->prepareSnapshot();
        // Under way at first, given up once the owner has shown no life for a while.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !selection->preparedReadUnderWay(); }, 5000));
        EXPECT_FALSE(X11ClipboardTestAccess::preparedReadDone(*selection));
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(selection->items().isEmpty());
        const qint64 tookMs = timer.elapsed();
        EXPECT_LT(tookMs, X11Clipboard::snapshotDeadlineMs) << "the read waited for the stopped owner again";
        EXPECT_TRUE(selection->lastReadGaps().unlisted);
    }
}

// xclip copying a hundred times a second while the clipboard is followed for a delivery:
// one reader at a time, each owner change superseding the read of the one before, and none
// left once the copies stop.
TEST_F(X11ClipboardOwners, OwnersChangingOftenKeepOneReaderAtATime)
{
    // Another program holds the clipboard first: a read is made ahead only of another
    // owner's, and an earlier test in this process may have left it ours.
    const qint64 first = clipboard.changeCount();
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("echo copy 0 | xclip -selection clipboard -i")}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > first; }, 20000));
    const qint64 before = clipboard.changeCount();
    clipboard.prepareSnapshot();
    QProcess copies;
    copies.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for i in $(seq 200); do echo copy $i | xclip -selection clipboard -i; sleep 0.01; "
                                 "done")});
    ASSERT_TRUE(copies.waitForStarted(5000));
    int most = 0;
    while (copies.state() != QProcess::NotRunning) {
        most = std::max(most, X11ClipboardTestAccess::liveReaders());
        QTest::qWait(2);
    }
    ASSERT_EQ(copies.exitCode(), 0);
    const qint64 heard = clipboard.changeCount() - before;
    std::printf("%lld owner changes heard, at most %d readers at once\n", static_cast<long long>(heard), most);
    EXPECT_GT(heard, 50) << "the copies did not reach this side";
    EXPECT_LE(most, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::liveReaders() == 0; }, 15000))
        << X11ClipboardTestAccess::liveReaders() << " readers still alive";
    // The last read is of the last copy.
    ASSERT_TRUE(X11ClipboardTestAccess::preparedReadDone(clipboard));
    const QList<Clipboard::Item> items = clipboard.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().value(0).data, QByteArray("copy 200\n"));
}

// A file list as pcmanfm copies it (a URI list ending in a NUL, a format with nothing in
// it) and as xclip holds one: after a dictation every target is offered again under its own
// name with the owner's bytes, and nothing else is offered (Qt would re-encode the list and
// add names of its own).
TEST_F(X11ClipboardOwners, AFileListComesBackAsTheOwnerGaveIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString uris = dir.filePath(QStringLiteral("uris"));
    {
        QFile file(uris);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // sizeof takes the NUL along.
        static const char list[] = "file:///home/user/a.txt\r\nfile:///home/user/b%20c.txt";
        file.write(list, sizeof list);
    }
    for (const bool xclip : {false, true}) {
        SCOPED_TRACE(xclip ? "xclip" : "a file manager's owner");
        const qint64 before = clipboard.changeCount();
        std::unique_ptr<OddOwner> owner;
        if (xclip) {
            // xclip goes to the background by itself and holds the clipboard until it loses it.
            ASSERT_EQ(QProcess::execute(QStringLiteral("xclip"),
                                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                         QStringLiteral("text/uri-list"), QStringLiteral("-i"), uris}),
                      0);
        } else {
            owner = std::make_unique<OddOwner>(QStringList{QStringLiteral("files")});
            ASSERT_FALSE(owner->waitFor("ready").isEmpty());
        }
        ASSERT_TRUE(heardOfACopy(clipboard, before));
        const QByteArrayList ownerTargets = xclipTargets("clipboard");
        const QMap<QByteArray, QByteArray> ownerContents = xclipContents("clipboard");
        ASSERT_TRUE(ownerContents.value("text/uri-list").endsWith('\0')) << "the owner's list should end in a NUL";
        ASSERT_TRUE(xclip || ownerTargets.contains("application/x-zk-empty"));

        ASSERT_TRUE(dictates(30000));

        // Once the restore has run, another program sees what the owner offered, and only that.
        QByteArrayList targets;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                targets = xclipTargets("clipboard");
                return targets.contains("text/uri-list");
            },
            20000));
        EXPECT_EQ(targets, ownerTargets);
        const QMap<QByteArray, QByteArray> contents = xclipContents("clipboard");
        EXPECT_EQ(contents, ownerContents);
        EXPECT_EQ(contents.value("text/uri-list").toHex(), ownerContents.value("text/uri-list").toHex());
    }
}

// An owner that sends more in pieces than a read keeps (as one answering without end would):
// that format is given up at the limit, the rest is kept, the dictation pastes, and the status
// names what was not kept.
TEST_F(X11ClipboardOwners, AnOwnerSendingPastTheLimitLeavesTheRestKept)
{
    const qint64 before = clipboard.changeCount();
    OddOwner owner({QStringLiteral("text-and-incr"), QStringLiteral("0"),
                    QString::number(X11SelectionReader::maxReadBytes / 1024 + 64 * 1024)});
    ASSERT_FALSE(owner.waitFor("ready").isEmpty());
    ASSERT_TRUE(heardOfACopy(clipboard, before));
    ASSERT_TRUE(dictates(60000));
    EXPECT_TRUE(state->statusText().contains(QStringLiteral("image/png"))) << state->statusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclipOut("clipboard", "UTF8_STRING") == "kept text"; }, 20000));
    EXPECT_FALSE(xclipTargets("clipboard").contains("image/png"));
}

// The owner keeps sending its large image piece by piece when another program copies: the
// read of the old contents stops, and the read of the new ones has its whole bound.
TEST_F(X11ClipboardOwners, ACopyDuringAReadStopsItAndTheNewContentsAreRead)
{
    const qint64 before = clipboard.changeCount();
    // 16 MB, a piece of 16 kB every 5 ms: some seconds, within a read's bound.
    OddOwner owner({QStringLiteral("incr-only"), QStringLiteral("5"), QString::number(16 * 1024)});
    ASSERT_FALSE(owner.waitFor("ready").isEmpty());
    ASSERT_TRUE(heardOfACopy(clipboard, before));
    clipboard.prepareSnapshot();
    ASSERT_FALSE(owner.waitFor("incr started").isEmpty());
    const qint64 copied = clipboard.changeCount();
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("echo copied meanwhile | xclip -selection clipboard -i")}),
              0);
    ASSERT_TRUE(heardOfACopy(clipboard, copied));
    // The old read gave the transfer up rather than taking it to its end.
    EXPECT_EQ(owner.waitFor("incr d", 30000), QByteArray("incr dropped"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(clipboard); }, 30000));
    const QList<Clipboard::Item> items = clipboard.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().value(0).data, QByteArray("copied meanwhile\n"));
    EXPECT_TRUE(clipboard.lastReadGaps().isEmpty());
}

} // namespace
