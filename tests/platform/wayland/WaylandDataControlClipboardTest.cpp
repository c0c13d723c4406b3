/*
 * Checks the data-control clipboard against other programs in a running Wayland session: wl-copy,
 * wl-paste and a helper process that owns a selection and misbehaves on request. The clipboard
 * under test serves its contents from this thread's event loop, so the waits for whoever reads
 * from it keep that loop turning. The parameterised tests run once for each selection, on
 * clipboards that share the fixture's connection. The plain tests open their own connections, for
 * stalled readers, a lost compositor, reads from other threads and the choice between data-control
 * and X11.
 */
#include "platform/wayland/WaylandDataControlClipboard.h"
#include "platform/wayland/WaylandDataControl.h"
#include "platform/wayland/WaylandDataControlChoice.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11SelectionReader.h"

#include "support/EventLoopWait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <poll.h>
#include <unistd.h>

#include <wayland-client.h>

using namespace std::chrono_literals;
using Selection = WaylandDataControl::Selection;

// Hands out the raw display under a control, for the test that must send a request of its own on
// that very connection. The pointer is borrowed and must not be disconnected or used after the
// control is gone.
class WaylandDataControlTestAccess {
public:
    static wl_display* display(WaylandDataControl& control) { return control.m_display->get(); }
};

namespace {

// Deadlines are points in time, not durations, so each call needs a fresh one: a stored in(5s)
// would have only 2 s left after 3 s of other work.
WaylandDataControl::Clock::time_point in(std::chrono::milliseconds ms)
{
    return WaylandDataControl::Clock::now() + ms;
}

// The same flag serves wl-copy, wl-paste and the owner helper; without it they work on the
// ordinary clipboard.
QStringList primaryFlag(Selection selection)
{
    return selection == Selection::primary ? QStringList{QStringLiteral("--primary")} : QStringList{};
}

const char* nameOf(Selection selection)
{
    return selection == Selection::primary ? "primary" : "clipboard";
}

// Runs a program to its end while the event loop serves what it asks of us.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {}, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, args);
    // A program that does not start leaves exitCode untouched, so a caller that checks it must set
    // it to a failing value first.
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    // wl-copy reads its input to the end, so without this it would wait for more. What was written
    // before is still delivered first.
    process.closeWriteChannel();
    QByteArray out;
    // waitForFinished would not do here: wl-paste may be asking our own clipboard for its data,
    // and that is answered only while the event loop turns. The two would wait for each other.
    waitFor(
        [&] {
            out += process.readAllStandardOutput();
            return process.state() == QProcess::NotRunning;
        },
        30000);
    out += process.readAllStandardOutput();
    if (exitCode)
        *exitCode = process.exitCode();
    return out;
}

// Without --no-newline wl-paste may add a line end to text, and the callers compare byte for byte.
QByteArray paste(Selection selection, const QString& type)
{
    return run(QStringLiteral("wl-paste"),
               primaryFlag(selection) + QStringList{QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
}

// One format per line, kept in the order offered because callers compare whole lists. Skipping
// empty parts drops the piece after the last line end.
QStringList pasteTypes(Selection selection)
{
    const QByteArray out =
        run(QStringLiteral("wl-paste"), primaryFlag(selection) + QStringList{QStringLiteral("--list-types")});
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The picture has fully and partly transparent pixels, and the test compares the encoded file and
// not the pixels, so a clipboard that decoded and re-encoded it could not count on passing.
QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(4, 4, 30, 20, QColor(200, 30, 90, 180));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A selection owner of ours that misbehaves as asked (see the helper's usage).
class Owner {
public:
    // Each offer is a format name, an equals sign and a behaviour, as in text/plain=text:kept for
    // one that delivers "kept" or text/html=silent for one that never writes.
    Owner(Selection selection, const QStringList& offers)
    {
        m_process.start(QStringLiteral(ZK_DATA_CONTROL_OWNER_PATH), primaryFlag(selection) + offers);
        // Waiting for the exit too ends this early when the helper fails. The line read is then
        // empty or something other than "ready", and ready() stays false.
        waitFor([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 20000);
        m_ready = m_process.readLine().trimmed() == "ready";
    }
    ~Owner()
    {
        // Killed, not asked to quit, as the helper may be in the middle of a transfer that has no
        // end. Waiting afterwards keeps it from living on into the next test.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// One connection per test, and as many clipboards on it as the test makes. SetUp leaves control
// null if the connection fails, and the test body is then not run.
class WaylandDataControlClipboardTest : public ::testing::TestWithParam<Selection> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv("WAYLAND_DISPLAY").isEmpty()) << "runs inside a Wayland session";
        control = WaylandDataControl::connect({}, in(5s));
        ASSERT_TRUE(control);
        // sway serves it; KWin 5.27 does not.
        if (GetParam() == Selection::primary && !control->hasPrimary())
            GTEST_SKIP() << "the compositor serves no primary selection through data-control";
    }
    void TearDown() override
    {
        // The clipboards were built on the control, so they go first. This runs after a failed or
        // skipped SetUp as well, when there are no clipboards and control may be null; both calls
        // do nothing harmful then.
        clipboards.clear();
        control.reset();
        // Both selections are emptied whichever one was tested, so that the next test does not
        // start with an offer left over from this one.
        for (Selection s : {Selection::clipboard, Selection::primary})
            run(QStringLiteral("wl-copy"), primaryFlag(s) + QStringList{QStringLiteral("--clear")});
    }

    // The vector holds pointers so that a reference returned earlier stays valid when a later call
    // makes the vector grow.
    WaylandDataControlClipboard& make(Selection selection, WaylandDataControlClipboard::Limits limits = {})
    {
        clipboards.push_back(std::make_unique<WaylandDataControlClipboard>(*control, selection, limits));
        return *clipboards.back();
    }

    // Another program copies; true once our clipboard has seen it.
    bool copyElsewhere(WaylandDataControlClipboard& clipboard, Selection selection, const QByteArray& bytes,
                       const QString& type = {})
    {
        // Taken before wl-copy starts, because the change can already arrive while run() turns the
        // event loop. With a count of 3 here the wait ends at 4; counted afterwards it could wait
        // for a 5 that never comes.
        const qint64 before = clipboard.changeCount();
        QStringList args = primaryFlag(selection);
        if (!type.isEmpty())
            args += {QStringLiteral("--type"), type};
        // Stays -1 if wl-copy could not be started, which then counts as a failed copy.
        int exitCode = -1;
        run(QStringLiteral("wl-copy"), args, bytes, &exitCode);
        return exitCode == 0 && waitFor([&] { return clipboard.changeCount() > before; }, 10000);
    }

    // True once the owner's offer has replaced whatever was there and at least one of its formats
    // can be read. Each poll may do a whole read, so this suits only owners that deliver
    // something; tests with a lone silent or an endless format wait for the offer alone.
    bool owned(WaylandDataControlClipboard& clipboard, Selection selection, const Owner& owner)
    {
        return owner.ready() && waitFor(
                                    [&] {
                                        return control->hasOffer(selection) && !control->owns(selection) &&
                                               !clipboard.items().isEmpty();
                                    },
                                    10000);
    }

    // Declared before the clipboards so that it is destroyed after them, even where TearDown has
    // not run.
    std::unique_ptr<WaylandDataControl> control;
    std::vector<std::unique_ptr<WaylandDataControlClipboard>> clipboards;
};

} // namespace

TEST_P(WaylandDataControlClipboardTest, AnotherProgramsTextComesBackExactlyWithEveryFormat)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard& clipboard = make(selection);
    const QByteArray text = QStringLiteral("Zwölf Boxkämpfer jagen Viktor\nquer über den großen Sylter Deich").toUtf8();
    ASSERT_TRUE(copyElsewhere(clipboard, selection, text)) << nameOf(selection);
    // Each name once (KWin lists one of wl-copy's twice).
    QStringList offered = pasteTypes(selection);
    // The snapshot is expected to hold each name once, so the list it is compared with must too.
    // At least two have to remain, or the test would say nothing about keeping several formats.
    offered.removeDuplicates();
    ASSERT_GE(offered.size(), 2);

    // This only starts the read. It moves on while waitFor turns the event loop, and items() is
    // asked once it has ended.
    clipboard.prepareSnapshot();
    ASSERT_TRUE(waitFor([&] { return !clipboard.preparedReadUnderWay(); }, 15000));
    const QList<Clipboard::Item> saved = clipboard.items();
    EXPECT_TRUE(clipboard.lastReadGaps().isEmpty());
    ASSERT_EQ(saved.size(), 1);
    QStringList types;
    for (const Clipboard::Representation& r : saved.first()) {
        types.append(r.type);
        EXPECT_EQ(r.data, text) << qPrintable(r.type);
        EXPECT_TRUE(r.verbatim);
    }
    // List equality also compares the order, which has to survive because a reader may prefer the
    // first format it knows.
    EXPECT_EQ(types, offered);

    // Putting our own text in between proves that what is pasted below comes from writeItems and
    // is not the other program's offer still standing.
    clipboard.writeText(QStringLiteral("the transcript"));
    EXPECT_EQ(paste(selection, QStringLiteral("text/plain")), "the transcript");
    clipboard.writeItems(saved);
    EXPECT_EQ(pasteTypes(selection), offered);
    for (const QString& type : offered)
        EXPECT_EQ(paste(selection, type), text) << qPrintable(type);
    // Read again, it is what was put back, as it was.
    EXPECT_EQ(clipboard.items(), saved);
}

TEST_P(WaylandDataControlClipboardTest, AnImageComesBackAsItsVeryBytes)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard& clipboard = make(selection);
    const QByteArray png = pngBytes();
    // Naming the type makes wl-copy offer image/png alone, which is why exactly one representation
    // is expected.
    ASSERT_TRUE(copyElsewhere(clipboard, selection, png, QStringLiteral("image/png")));

    // Read at once, without a read made ahead.
    const QList<Clipboard::Item> saved = clipboard.items();
    EXPECT_TRUE(clipboard.lastReadGaps().isEmpty());
    ASSERT_EQ(saved.size(), 1);
    ASSERT_EQ(saved.first().size(), 1);
    EXPECT_EQ(saved.first().first().type, QStringLiteral("image/png"));
    EXPECT_EQ(saved.first().first().data, png);

    clipboard.writeText(QStringLiteral("over it"));
    clipboard.writeItems(saved);
    EXPECT_EQ(pasteTypes(selection), QStringList{QStringLiteral("image/png")});
    EXPECT_EQ(paste(selection, QStringLiteral("image/png")), png);
}

TEST_P(WaylandDataControlClipboardTest, OurTextIsServedAsPlainTextAndCountsOnce)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard& clipboard = make(selection);
    QSignalSpy changed(&clipboard, &Clipboard::changed);
    // Counts are compared with this starting value and never with fixed numbers, since the
    // selection may already have changed before.
    const qint64 before = clipboard.changeCount();
    const QString text = QStringLiteral("Grüße aus der Diktierfunktion. ");
    clipboard.writeText(text);
    EXPECT_EQ(clipboard.changeCount(), before + 1);

    EXPECT_EQ(pasteTypes(selection), WaylandDataControlClipboard::textTypes());
    for (const QString& type : WaylandDataControlClipboard::textTypes())
        EXPECT_EQ(QString::fromUtf8(paste(selection, type)), text) << qPrintable(type);
    // The compositor's echo of our own write is no second change.
    ASSERT_TRUE(control->sync(in(5s)));
    // The sync brings in what the compositor has sent, and this lets anything queued from it run.
    // Only then would a wrongly counted echo show as before + 2.
    spinFor(100);
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    EXPECT_EQ(changed.count(), 1);
    const QList<Clipboard::Item> own = clipboard.items();
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.first().size(), WaylandDataControlClipboard::textTypes().size());

    // Another program's copy after it is a change.
    ASSERT_TRUE(copyElsewhere(clipboard, selection, "theirs"));
    // One change for our text and one for theirs: losing the selection to the other program must
    // not be counted separately from its new offer.
    EXPECT_EQ(clipboard.changeCount(), before + 2);
    EXPECT_EQ(changed.count(), 2);
}

TEST_P(WaylandDataControlClipboardTest, ANewerCopySupersedesAReadUnderWay)
{
    const Selection selection = GetParam();
    // Bounds long enough that only the newer copy can end the first read.
    WaylandDataControlClipboard::Limits limits;
    // Both bounds are 120 s while the wait further down is 20 s, so neither can be what ends the
    // read.
    limits.preparedDeadlineMs = 120000;
    limits.stallMs = 120000;
    WaylandDataControlClipboard& clipboard = make(selection, limits);
    Owner silent(selection, {QStringLiteral("text/plain=silent")});
    ASSERT_TRUE(silent.ready());
    // owned() cannot be used here: it waits for items, and this owner never delivers any.
    ASSERT_TRUE(waitFor([&] { return control->hasOffer(selection) && !control->owns(selection); }, 10000));
    clipboard.prepareSnapshot();
    spinFor(200);
    EXPECT_TRUE(clipboard.preparedReadUnderWay());

    ASSERT_TRUE(copyElsewhere(clipboard, selection, "the newer copy"));
    // The read of the newer contents is made instead, and ends.
    EXPECT_TRUE(waitFor([&] { return !clipboard.preparedReadUnderWay(); }, 20000));
    // The format left unread in the superseded offer must not turn up as a gap, because gaps
    // describe the contents that items() returns.
    const QList<Clipboard::Item> saved = clipboard.items();
    EXPECT_TRUE(clipboard.lastReadGaps().isEmpty());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().first().data, "the newer copy");
}

TEST_P(WaylandDataControlClipboardTest, AnOwnerThatNeverWritesIsGivenUpAtTheBound)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard::Limits limits;
    // The deadline of 1.5 s lies far below the stall bound of 120 s, so it is the deadline that
    // ends the read made ahead.
    limits.preparedDeadlineMs = 1500;
    limits.stallMs = 120000;
    WaylandDataControlClipboard& clipboard = make(selection, limits);
    Owner owner(selection, {QStringLiteral("text/plain=text:kept"), QStringLiteral("text/html=silent")});
    ASSERT_TRUE(owned(clipboard, selection, owner));

    // Read at once: within the short bound, the silent format named as not kept.
    QList<Clipboard::Item> read = clipboard.items();
    ASSERT_EQ(read.size(), 1);
    // The comparison covers the format name, the bytes and the verbatim flag together. It also
    // shows that one silent format does not cost the others.
    EXPECT_EQ(read.first(), (Clipboard::Item{{QStringLiteral("text/plain"), "kept", true}}));
    EXPECT_EQ(clipboard.lastReadGaps().formats, QStringList{QStringLiteral("text/html")});

    // Read ahead: it ends by its own bound, and the same is kept.
    clipboard.prepareSnapshot();
    // 200 ms is well inside the 1.5 s deadline, so the read must still be waiting for text/html.
    spinFor(200);
    EXPECT_TRUE(clipboard.preparedReadUnderWay());
    EXPECT_TRUE(waitFor([&] { return !clipboard.preparedReadUnderWay(); }, 20000));
    read = clipboard.items();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), (Clipboard::Item{{QStringLiteral("text/plain"), "kept", true}}));
    EXPECT_EQ(clipboard.lastReadGaps().formats, QStringList{QStringLiteral("text/html")});
}

TEST_P(WaylandDataControlClipboardTest, AFormatPastTheSizeLimitIsGivenUpAndTheOthersKept)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard::Limits limits;
    // Longer than the 100 s allowed for the wait below, so a pass means the size limit ended the
    // read and not the deadline.
    limits.preparedDeadlineMs = 120000;
    WaylandDataControlClipboard& clipboard = make(selection, limits);
    // The endless format is offered first, so the text behind it is kept only if giving up one
    // format leaves the rest of the read going.
    Owner owner(selection, {QStringLiteral("application/x-endless=endless"), QStringLiteral("text/plain=text:small")});
    ASSERT_TRUE(owner.ready());
    ASSERT_TRUE(waitFor([&] { return control->hasOffer(selection) && !control->owns(selection); }, 10000));
    clipboard.prepareSnapshot();
    ASSERT_TRUE(waitFor([&] { return !clipboard.preparedReadUnderWay(); }, 100000));
    const QList<Clipboard::Item> read = clipboard.items();
    EXPECT_EQ(clipboard.lastReadGaps().formats, QStringList{QStringLiteral("application/x-endless")});
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), (Clipboard::Item{{QStringLiteral("text/plain"), "small", true}}));
}

TEST_P(WaylandDataControlClipboardTest, FormatNamesThatAreNoMimeNamesAreNeitherReadNorKept)
{
    const Selection selection = GetParam();
    WaylandDataControlClipboard& clipboard = make(selection);
    // 12 characters of prefix and 300 of filler make a name of 312. Like the two other odd names
    // it has content that could be delivered, so only the name can be the reason for leaving it
    // out.
    const QString tooLong = QStringLiteral("application/") + QString(300, QLatin1Char('x'));
    // The escape ends before the "o", which is no hexadecimal digit. A letter from a to f in its
    // place would become part of the character.
    Owner owner(selection, {QStringLiteral("text/plain=text:fine"), QStringLiteral("text/\x01odd=text:control"),
                            QStringLiteral("text/plain\u00e9=text:not ascii"), tooLong + QStringLiteral("=text:long")});
    ASSERT_TRUE(owned(clipboard, selection, owner));
    EXPECT_EQ(control->offeredTypes(selection), QStringList{QStringLiteral("text/plain")});
    const QList<Clipboard::Item> read = clipboard.items();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), (Clipboard::Item{{QStringLiteral("text/plain"), "fine", true}}));
    // Names turned away are not gaps: nothing is reported as lost for a format that was never
    // accepted as offered.
    EXPECT_TRUE(clipboard.lastReadGaps().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothSelections, WaylandDataControlClipboardTest,
                         ::testing::Values(Selection::clipboard, Selection::primary),
                         [](const ::testing::TestParamInfo<Selection>& info) {
                             // The result becomes the last part of the test's name, as in
                             // AnImageComesBackAsItsVeryBytes/primary, and gtest accepts only
                             // letters, digits and underscores there.
                             return std::string(nameOf(info.param));
                         });

TEST(WaylandDataControlTest, AReaderThatStopsTakingOrGoesAwayHoldsUpNothing)
{
    // As the app may be: a write to a pipe whose reader has gone would end it.
    struct DefaultPipeSignal {
        // Undone by the destructor, so the old handler returns even when an ASSERT leaves the test
        // early.
        DefaultPipeSignal() { m_old = std::signal(SIGPIPE, SIG_DFL); }
        ~DefaultPipeSignal() { std::signal(SIGPIPE, m_old); }
        void (*m_old)(int);
    } pipeSignal;
    auto control = WaylandDataControl::connect({}, in(5s));
    ASSERT_TRUE(control);
    WaylandDataControlClipboard clipboard(*control, Selection::clipboard);
    // 8 MiB is far more than a pipe holds, so the writer cannot finish unless somebody reads. A
    // small text would fit in whole and test nothing.
    const QByteArray big(8 * 1024 * 1024, 'x');
    clipboard.writeItems({{{QStringLiteral("application/x-big"), big, true}}});
    // A second client asks for it twice: once never reading, once reading a little and
    // then closing its end (which, without care, would end this process by SIGPIPE).
    auto reader = WaylandDataControl::connect({}, in(5s), false);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(waitFor([&] {
        // The reader's view of the offer is brought up to date here in each turn, while waitFor
        // keeps our own side running between turns.
        reader->sync(in(100ms));
        return reader->hasOffer(Selection::clipboard) &&
               reader->offeredTypes(Selection::clipboard) == QStringList{QStringLiteral("application/x-big")};
    }));
    QList<WaylandDataControl::Asked> never =
        reader->receive(Selection::clipboard, {QStringLiteral("application/x-big")}, in(1s));
    QList<WaylandDataControl::Asked> closing =
        reader->receive(Selection::clipboard, {QStringLiteral("application/x-big")}, in(1s));
    ASSERT_EQ(never.size(), 1);
    ASSERT_EQ(closing.size(), 1);
    char some[100];
    // The bytes come from this same thread's event loop, so the read is tried again between its
    // turns. Having got some proves the transfer had begun before the end is closed.
    ASSERT_TRUE(waitFor([&] { return ::read(closing.first().fd, some, sizeof some) > 0; }));
    ::close(closing.first().fd);

    // The main thread goes on meanwhile: a timer fires, and we still answer readers.
    bool fired = false;
    // If the write to the reader that takes nothing blocked this thread, the timer could not fire.
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(waitFor([&] { return fired; }, 5000));
    // And the whole is still served, to a reader on another thread, from this event loop.
    QList<WaylandDataControl::Asked> again =
        reader->receive(Selection::clipboard, {QStringLiteral("application/x-big")}, in(1s));
    // readAll blocks until it is done, so it gets a thread of its own; called here it would wait
    // for bytes that only this thread can send.
    auto whole = std::async(std::launch::async,
                            [asked = std::move(again)] { return WaylandDataControlPipes::readAll(asked, in(30s)); });
    // Polled with a zero wait because get() would stop the event loop that feeds the other thread.
    // The 40 s outlast the 30 s given to readAll, so it ends by itself first.
    ASSERT_TRUE(waitFor([&] { return whole.wait_for(0s) == std::future_status::ready; }, 40000));
    const WaylandDataControlPipes::Result read = whole.get();
    ASSERT_EQ(read.item.size(), 1);
    EXPECT_EQ(read.item.first().data, big);
    ::close(never.first().fd);
}

TEST(WaylandDataControlTest, AReaderThatTakesNothingIsCutOffAfterItsBound)
{
    auto control = WaylandDataControl::connect({}, in(5s));
    ASSERT_TRUE(control);
    WaylandDataControlClipboard clipboard(*control, Selection::clipboard);
    const QByteArray big(4 * 1024 * 1024, 'y');
    clipboard.writeItems({{{QStringLiteral("application/x-big"), big, true}}});
    auto reader = WaylandDataControl::connect({}, in(5s), false);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(waitFor([&] {
        reader->sync(in(100ms));
        return reader->offeredTypes(Selection::clipboard) == QStringList{QStringLiteral("application/x-big")};
    }));
    QList<WaylandDataControl::Asked> asked =
        reader->receive(Selection::clipboard, {QStringLiteral("application/x-big")}, in(1s));
    ASSERT_EQ(asked.size(), 1);
    const int fd = asked.first().fd;
    // Nothing is taken from the pipe until the writer has closed its end.
    const auto writerClosed = [fd] {
        // POLLHUP is raised on the reading end once the writing end is closed, even with unread
        // bytes in the pipe. Asking this way takes nothing out, which reading would, and that
        // would give the writer room to go on.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    };
    // The bound itself plus 20 s to spare for a slow machine.
    EXPECT_TRUE(waitFor(writerClosed, WaylandDataControl::sendStallMs + 20000));
    qint64 taken = 0;
    char buffer[65536];
    // With the writing end closed, the read returns what is left and then 0. On Linux a pipe holds
    // 64 KiB by default, so about that much of the 4 MiB is expected: more than nothing and less
    // than the whole.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        taken += n;
    ::close(fd);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, big.size());
}

TEST(WaylandDataControlTest, ALostCompositorConnectionEndsChangesAndReadsAtOnce)
{
    auto control = WaylandDataControl::connect({}, in(5s));
    ASSERT_TRUE(control);
    WaylandDataControlClipboard clipboard(*control, Selection::clipboard);
    // Contents that can be read first make the empty result after the loss mean something.
    run(QStringLiteral("wl-copy"), {}, "before");
    ASSERT_TRUE(waitFor([&] { return !clipboard.items().isEmpty(); }));
    QSignalSpy lost(control.get(), &WaylandDataControl::lost);

    // Asking to bind a global that does not exist is a protocol error: the compositor
    // ends the connection.
    wl_display* display = WaylandDataControlTestAccess::display(*control);
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_bind(registry, 0xfffffff0u, &wl_seat_interface, 1);
    // The bind only sits in the client's buffer until it is flushed, and the compositor cannot
    // object to what it has not received.
    wl_display_flush(display);
    ASSERT_TRUE(waitFor([&] { return !lost.isEmpty(); }, 10000));
    EXPECT_FALSE(control->ok());
    // The registry belongs to the control's connection, so it is freed while the control still
    // exists.
    wl_registry_destroy(registry);

    // Made after the loss, so it counts only what the later copy by wl-copy would cause.
    QSignalSpy changed(&clipboard, &Clipboard::changed);
    const qint64 count = clipboard.changeCount();
    run(QStringLiteral("wl-copy"), {}, "after");
    spinFor(300);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(clipboard.changeCount(), count);
    EXPECT_TRUE(clipboard.items().isEmpty());
    // An empty result alone would look like an empty clipboard; this flag tells the two apart.
    EXPECT_TRUE(clipboard.lastReadGaps().unlisted);
    clipboard.prepareSnapshot();
    // A read that could never be answered must not be started, or a caller waiting for its end
    // would wait in vain.
    EXPECT_FALSE(clipboard.preparedReadUnderWay());
    clipboard.writeText(QStringLiteral("nowhere"));
    // A write that reaches no compositor changes nothing, so it must not be counted as a change.
    EXPECT_EQ(clipboard.changeCount(), count);
    EXPECT_EQ(lost.count(), 1);
}

TEST(WaylandDataControlTest, ThePrimaryTextIsReadFromAnotherThread)
{
    // Under sway there is no way to skip: if the primary selection is missing there, the test
    // fails.
    if (!qEnvironmentVariableIsSet("SWAYSOCK")) {
        const auto probe = WaylandDataControl::connect({}, in(5s));
        ASSERT_TRUE(probe);
        if (!probe->hasPrimary())
            GTEST_SKIP() << "the compositor serves no primary selection through data-control";
    }
    run(QStringLiteral("wl-copy"), {QStringLiteral("--primary")}, "the words selected");
    auto selected = std::async(std::launch::async, [] { return readWaylandPrimaryText({}, in(5s)); });
    // Answered by another program while this thread does not wait on it.
    ASSERT_TRUE(waitFor([&] { return selected.wait_for(0s) == std::future_status::ready; }, 10000));
    EXPECT_EQ(selected.get(), std::optional<QString>(QStringLiteral("the words selected")));

    // What we hold ourselves is served from the event loop while the other thread reads.
    auto control = WaylandDataControl::connect({}, in(5s));
    ASSERT_TRUE(control);
    WaylandDataControlClipboard primary(*control, Selection::primary);
    primary.writeText(QStringLiteral("ours, selected"));
    // Waits until the compositor has handled our write. The other thread reads over a connection
    // of its own and could otherwise still find the earlier words.
    ASSERT_TRUE(control->sync(in(5s)));
    auto ours = std::async(std::launch::async, [] { return readWaylandPrimaryText({}, in(5s)); });
    // Here polling is needed, not just polite: this thread holds the text, and a blocking get()
    // would keep it from being sent.
    ASSERT_TRUE(waitFor([&] { return ours.wait_for(0s) == std::future_status::ready; }, 10000));
    EXPECT_EQ(ours.get(), std::optional<QString>(QStringLiteral("ours, selected")));

    run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("--clear")});
    control->sync(in(5s));
    auto none = std::async(std::launch::async, [] { return readWaylandPrimaryText({}, in(5s)); });
    ASSERT_TRUE(waitFor([&] { return none.wait_for(0s) == std::future_status::ready; }, 10000));
    // No selection gives no value, which is different from a selection holding an empty text.
    EXPECT_EQ(none.get(), std::nullopt);
}

TEST(WaylandDataControlTest, TheSessionsClipboardsAreChosenByWhatItOffers)
{
    const QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    if (session.contains(QStringLiteral("SWAYSOCK"))) {
        // Makes a missing primary selection a failure under sway, where the else branch below
        // would otherwise accept it quietly.
        const auto probe = WaylandDataControl::connect({}, in(5s));
        ASSERT_TRUE(probe && probe->hasPrimary()) << "sway serves the primary selection through data-control";
    }
    {
        SessionClipboards chosen = chooseSessionClipboards(session);
        ASSERT_TRUE(chosen.dataControl);
        EXPECT_EQ(chosen.clipboardSource, SessionClipboards::Source::dataControl);
        EXPECT_TRUE(dynamic_cast<WaylandDataControlClipboard*>(chosen.clipboard.get()));
        if (chosen.dataControl->hasPrimary()) {
            EXPECT_EQ(chosen.primarySource, SessionClipboards::Source::dataControl);
            EXPECT_TRUE(dynamic_cast<WaylandDataControlClipboard*>(chosen.primarySelection.get()));
        } else {
            // Not through data-control; the tests run on Qt's offscreen platform, where
            // there is no X11 PRIMARY either.
            EXPECT_EQ(chosen.primarySource, SessionClipboards::Source::x11);
            // The source alone does not promise a clipboard: it can say x11 while the pointer is
            // null, so callers must check the pointer.
            EXPECT_FALSE(chosen.primarySelection);
        }
    }
    struct Case {
        const char* what;
        QProcessEnvironment env;
    };
    QProcessEnvironment noCompositor = session;
    // libwayland takes an absolute path as the socket itself and does not look in the runtime
    // directory, so no running compositor can be found by accident.
    noCompositor.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("/nonexistent/wayland-9"));
    QProcessEnvironment x11Session = session;
    // Both variables change, so that nothing in this environment still points to the Wayland
    // session the test runs in.
    x11Session.remove(QStringLiteral("WAYLAND_DISPLAY"));
    x11Session.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    for (const Case& c :
         {Case{"a Wayland session without a compositor to reach", noCompositor}, Case{"an X11 session", x11Session}}) {
        SessionClipboards chosen = chooseSessionClipboards(c.env);
        EXPECT_FALSE(chosen.dataControl) << c.what;
        EXPECT_EQ(chosen.clipboardSource, SessionClipboards::Source::x11) << c.what;
        EXPECT_EQ(chosen.primarySource, SessionClipboards::Source::x11) << c.what;
        EXPECT_TRUE(chosen.clipboard && chosen.primarySelection) << c.what;
        EXPECT_FALSE(dynamic_cast<WaylandDataControlClipboard*>(chosen.clipboard.get())) << c.what;
    }
}
