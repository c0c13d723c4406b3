/*
 * Runs ReleaseDownload against a local HTTP server and checks how each transfer ends: the whole
 * body on disk, a failure text, or silence after a cancel. Harness owns the server, the network
 * manager and the target folder; its run() serves one answer at /a, starts the download and
 * gathers the signals into an Outcome for the test to inspect. The cancel and full-disk tests
 * connect the signals themselves, because one has to act in mid-transfer and the other writes to a
 * path of its own.
 */
#include "updates/ReleaseDownload.h"

#include "RawHttpServer.h"
#include "support/EventLoopWait.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Filled by the signal handlers while the event loop runs. A failure counts only through its text:
// one signalled with an empty string would look like a download still running, and the wait would
// time out.
struct Outcome {
    bool finished = false;
    QString failure;
    QList<double> progress;
    bool ended() const { return finished || !failure.isEmpty(); }
};

// Byte i is i * 7 + 3 cut to eight bits (3, 10, 17, and for i = 37 the sum 262 wraps to 6), so
// missing, zeroed or slightly shifted data shows up when the file is compared.
QByteArray payload(qsizetype size)
{
    QByteArray bytes(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

struct Harness {
    RawHttpServer server;
    QNetworkAccessManager network;
    QTemporaryDir folder;
    Harness() { EXPECT_TRUE(server.listen()); }
    QString file() const { return folder.path() + "/release.tar.xz"; }

    Outcome run(const RawHttpServer::Answer& answer, qint64 expectedSize, QUrl url = {})
    {
        server.set("/a", answer);
        // With no url given the download goes to this harness's own server; a given one replaces
        // it, and the answer set above is then not asked for.
        ReleaseDownload download(&network, url.isEmpty() ? server.url("/a") : url, expectedSize, file());
        Outcome outcome;
        QObject::connect(&download, &ReleaseDownload::finished, [&] { outcome.finished = true; });
        QObject::connect(&download, &ReleaseDownload::failed, [&](const QString& e) { outcome.failure = e; });
        QObject::connect(&download, &ReleaseDownload::progress, [&](double f) { outcome.progress.append(f); });
        download.start();
        // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that
        // returns a value. After a timeout the caller gets an Outcome that has not ended.
        EXPECT_TRUE(waitFor([&] { return outcome.ended(); }, 10000));
        return outcome;
    }
};

TEST(ReleaseDownloadTest, EndsAsTheAnswerDeserves)
{
    const QByteArray body = payload(300000);
    struct Case {
        const char* what;
        RawHttpServer::Answer answer;
        qint64 expectedSize;
        const char* failure; // empty: finishes with the whole body
    };
    RawHttpServer::Answer noLength = RawHttpServer::ok(body);
    noLength.contentLength.reset();
    RawHttpServer::Answer cut = RawHttpServer::ok(body);
    cut.cutAfter = 100000;
    RawHttpServer::Answer longer = RawHttpServer::ok(body);
    // The announcement says 200000 while both the body and the feed's size are 300000, so the
    // mismatch is what the failure has to name.
    longer.contentLength = 200000;
    RawHttpServer::Answer notFound = RawHttpServer::ok("<html>missing</html>");
    notFound.status = 404;
    const Case cases[] = {
        {"with length", RawHttpServer::ok(body), body.size(), ""},
        {"with length, other size in the feed", RawHttpServer::ok(body), body.size() + 1, "вместо"},
        {"no length: the feed's size", noLength, body.size(), ""},
        {"no length, other size in the feed", noLength, body.size() - 1, "прислал больше"},
        {"connection closed early", cut, body.size(), "*"},
        {"body longer than announced", longer, body.size(), "вместо"},
        {"error page", notFound, 20, "сервер ответил кодом 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a file written by an earlier case cannot pass for this
        // one's result.
        Harness h;
        const Outcome outcome = h.run(c.answer, c.expectedSize);
        if (QByteArray(c.failure).isEmpty()) {
            EXPECT_TRUE(outcome.finished) << outcome.failure.toStdString();
            QFile f(h.file());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), body);
        } else {
            EXPECT_FALSE(outcome.finished);
            EXPECT_FALSE(outcome.failure.isEmpty());
            // "*" takes any failure text, as long as there is one.
            if (QByteArray(c.failure) != "*") {
                EXPECT_TRUE(outcome.failure.contains(c.failure)) << outcome.failure.toStdString();
            }
        }
    }
}

TEST(ReleaseDownloadTest, StopsAsSoonAsTheFeedsSizeIsPassed)
{
    // The server announces (or sends) ten times what the feed says: whatever it claims,
    // no more than the feed's size reaches the disk.
    constexpr qint64 feedSize = 300000;
    const QByteArray body = payload(3000000);
    RawHttpServer::Answer announced = RawHttpServer::ok(body);
    RawHttpServer::Answer unannounced = RawHttpServer::ok(body);
    unannounced.contentLength.reset();
    for (const auto& [what, answer] :
         {std::pair{"a larger Content-Length", announced}, std::pair{"no Content-Length", unannounced}}) {
        SCOPED_TRACE(what);
        Harness h;
        const Outcome outcome = h.run(answer, feedSize);
        EXPECT_FALSE(outcome.finished);
        EXPECT_FALSE(outcome.failure.isEmpty());
        // QFileInfo gives size 0 for a file that does not exist, so the bound also holds when the
        // download left nothing on disk.
        EXPECT_LE(QFileInfo(h.file()).size(), feedSize);
    }
}

TEST(ReleaseDownloadTest, AFeedSizeOverTheLimitDoesNotRaiseIt)
{
    // The feed states twice the most a release may be, and the server announces one byte
    // over it: the limit stays, so the announcement is refused before any body is taken.
    RawHttpServer::Answer answer = RawHttpServer::ok(payload(1000));
    answer.contentLength = ReleaseDownload::maxSize + 1;
    // Only 1000 bytes are really sent; the huge size exists in the announcement alone.
    answer.cutAfter = 1000;
    Harness h;
    const Outcome outcome = h.run(answer, 2 * ReleaseDownload::maxSize);
    EXPECT_FALSE(outcome.finished);
    // The text has to name maxSize as the expected size, not twice that: this shows the feed's
    // figure was lowered to the limit.
    EXPECT_TRUE(outcome.failure.contains(QStringLiteral("вместо %1").arg(ReleaseDownload::maxSize)))
        << outcome.failure.toStdString();
}

TEST(ReleaseDownloadTest, ASlowDripReportsRisingProgressAtMostEvery33Ms)
{
    Harness h;
    const QByteArray body = payload(65536 * 12 + 100);
    RawHttpServer::Answer drip = RawHttpServer::ok(body);
    // Twelve full pieces and a rest of 100 bytes, 15 ms apart: the pieces come faster than the 33
    // ms between reports, so some reports must be held back.
    drip.dripBytes = 65536;
    drip.dripMs = 15;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = h.run(drip, body.size());
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(outcome.finished) << outcome.failure.toStdString();
    ASSERT_GE(outcome.progress.size(), 2);
    // The clock spans the whole run, so 200 ms at a 33 ms interval allow 200 / 33 + 1 = 7 reports.
    // The extra one is for the first, which need not wait out an interval.
    EXPECT_LE(outcome.progress.size(), elapsed / ReleaseDownload::progressIntervalMs + 1);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_GT(outcome.progress.first(), 0.0);
    EXPECT_LT(outcome.progress.last(), 1.0) << "the last block is not reported";
}

TEST(ReleaseDownloadTest, ASmallBodyGivesNoProgress)
{
    Harness h;
    // One byte short of 65536, so the body ends before a full block of that size has come in.
    const Outcome outcome = h.run(RawHttpServer::ok(payload(65535)), 65535);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.progress.isEmpty());
}

TEST(ReleaseDownloadTest, CancelStopsWithoutAnOutcome)
{
    Harness h;
    RawHttpServer::Answer drip = RawHttpServer::ok(payload(65536 * 20));
    drip.dripBytes = 65536;
    drip.dripMs = 20;
    h.server.set("/a", drip);
    // Not through run(), which returns only after an outcome; here the test has to call cancel()
    // while pieces are still arriving.
    ReleaseDownload download(&h.network, h.server.url("/a"), 0, h.file());
    int outcomes = 0;
    QObject::connect(&download, &ReleaseDownload::finished, [&] { ++outcomes; });
    QObject::connect(&download, &ReleaseDownload::failed, [&] { ++outcomes; });
    download.start();
    // Bytes on disk prove the transfer is under way. A cancel before that would say nothing about
    // stopping a running one.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(h.file()).size() > 0; }));
    download.cancel();
    // The connection ends by the cancel or, were the transfer left running, after the
    // body's last piece; then any late signal of the reply has a moment to arrive.
    ASSERT_TRUE(waitFor([&] { return h.server.closedConnections() == 1; }));
    spinFor(100);
    EXPECT_EQ(outcomes, 0);
    EXPECT_LT(QFileInfo(h.file()).size(), 65536 * 20);
}

TEST(ReleaseDownloadTest, RefusesPlainHttpToAnotherComputer)
{
    Harness h;
    // This address is refused for its scheme, while the plain http address of the local server is
    // accepted in the other tests.
    const Outcome outcome = h.run(RawHttpServer::ok("x"), 1, QUrl("http://downloads.example.com/a"));
    EXPECT_TRUE(outcome.failure.contains("адрес не https")) << outcome.failure.toStdString();
    RawHttpServer::Answer redirect = RawHttpServer::ok("");
    redirect.status = 302;
    redirect.headers = {{"Location", "http://downloads.example.com/a"}};
    // The first request goes to the local server and passes; it is the redirect's target that must
    // be refused, with a text different from the one for a direct address.
    const Outcome redirected = h.run(redirect, 1);
    EXPECT_TRUE(redirected.failure.contains("перенаправили")) << redirected.failure.toStdString();
}

} // namespace

namespace {

// A device whose every write fails as a full disk does.
TEST(ReleaseDownloadTest, AFullDiskIsSaidSo)
{
    // Where the device is missing or not writable the test is skipped, as there is then no way to
    // provoke the write error.
    if (!QFileInfo("/dev/full").isWritable())
        GTEST_SKIP() << "no /dev/full";
    Harness h;
    h.server.set("/a", RawHttpServer::ok(payload(200000)));
    ReleaseDownload download(&h.network, h.server.url("/a"), 200000, "/dev/full");
    Outcome outcome;
    QObject::connect(&download, &ReleaseDownload::finished, [&] { outcome.finished = true; });
    QObject::connect(&download, &ReleaseDownload::failed, [&](const QString& e) { outcome.failure = e; });
    download.start();
    ASSERT_TRUE(waitFor([&] { return outcome.ended(); }, 10000));
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.failure, QStringLiteral("на диске нет места"));
}

} // namespace
