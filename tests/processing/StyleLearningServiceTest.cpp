/*
 * Checks the store that keeps pairs of raw and cleaned dictation text in one JSON file. The
 * fixture points the data folder at a scoped home, and the tests look at the store from both
 * sides: through its own calls and through the bytes on disk. Writes finish in the background, so
 * a test settles the store before it reads the file. The last two tests need no file and check
 * only the encoding and its limits.
 */
#include "processing/StyleLearningService.h"
#include "support/StyleLearningServiceTestAccess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using Access = StyleLearningServiceTestAccess;

namespace {

// The store is one shared object that outlives each test, so separation between tests rests on the
// scoped home. The store therefore has to look up its path when it is used, not once at creation.
class StyleLearningServiceTest : public ::testing::Test {
protected:
    StyleLearningService& log = StyleLearningService::shared();
    ScopedXdgHome home;

    QString file() const { return home.dataHome() + QStringLiteral("/ZerbKorvel/style-learning.json"); }
    // A missing file gives an empty array, which differs from the "[]" of a cleared list.
    QByteArray contents() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Puts bytes in place behind the store's back. The folder may not exist yet, hence mkpath. A
    // failed ASSERT leaves only this helper, not the calling test.
    void write(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(file()).path());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The cleaned text is the raw text in capitals.
    void record(const QString& raw, DictationSurface surface = DictationSurface::work)
    {
        log.recordDictation(raw, raw.toUpper(), surface);
    }
    // Needed between a change and any look at the file, as the change may still be queued.
    void settle() { Access::waitUntilIdle(log); }
};

} // namespace

TEST_F(StyleLearningServiceTest, RecordsGoToAPrivateFileInTheProductFolder)
{
    EXPECT_EQ(log.signalCount(), 0);
    EXPECT_TRUE(QFileInfo(home.dataHome() + "/ZerbKorvel").isDir()); // made on every use
    EXPECT_FALSE(QFile::exists(file()));

    // One millisecond early, because the stored time goes through a floating-point number of
    // seconds and is cut to whole milliseconds below, which can make it slightly older.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    log.recordDictation(QStringLiteral("raw \"one\""), QStringLiteral("Cleaned one."), DictationSurface::email);
    settle();
    EXPECT_EQ(log.signalCount(), 1);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(home.dataHome() + "/ZerbKorvel").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the log itself: the atomic write left no temporary file behind.
    EXPECT_EQ(QDir(home.dataHome() + "/ZerbKorvel").entryList(QDir::Files | QDir::Hidden),
              QStringList{"style-learning.json"});

    const QJsonDocument doc = QJsonDocument::fromJson(contents());
    ASSERT_TRUE(doc.isArray());
    ASSERT_EQ(doc.array().size(), 1);
    const QJsonObject o = doc.array().first().toObject();
    // QJsonObject returns its keys sorted, so this is not the order of writing.
    EXPECT_EQ(o.keys(), (QStringList{"cleaned", "raw", "surface", "timestamp"}));
    EXPECT_EQ(o.value("surface").toString(), "email");
    EXPECT_EQ(o.value("raw").toString(), "raw \"one\"");
    EXPECT_EQ(o.value("cleaned").toString(), "Cleaned one.");
    // Seconds since 2001-01-01 UTC.
    const double seconds = o.value("timestamp").toDouble();
    const QDateTime when = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
    EXPECT_GE(when, before);
    EXPECT_LE(when, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_FALSE(contents().contains('\n')); // compact
}

TEST_F(StyleLearningServiceTest, KeepsTheNewest200)
{
    QList<StyleLearningService::DictationSignal> list;
    // Fills the list to its limit with entries "0" to "199", written in one go instead of through
    // 200 calls. The next record makes 201, so "0" has to go and "1" becomes the first.
    for (int i = 0; i < 200; ++i)
        list.append({QDateTime::currentDateTimeUtc(), "work", QString::number(i), QString::number(i)});
    write(StyleLearningService::encodeSignals(list));
    ASSERT_EQ(log.signalCount(), 200);

    record(QStringLiteral("newest"));
    settle();
    const auto stored = StyleLearningService::decodeSignals(contents());
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 200);
    EXPECT_EQ(stored->first().raw, "1"); // the oldest one went
    EXPECT_EQ(stored->last().raw, "newest");
}

// One bad entry makes the whole file count as empty; nothing is salvaged from it. The next record
// must then start a fresh list, which is why the count is 1 afterwards.
TEST_F(StyleLearningServiceTest, UnreadableFilesCountAsEmptyAndAreReplaced)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"not JSON", "{oops"},
        {"an object", R"({"timestamp":1})"},
        {"missing cleaned", R"([{"timestamp":1,"surface":"work","raw":"r"}])"},
        {"string timestamp", R"([{"timestamp":"1","surface":"work","raw":"r","cleaned":"c"}])"},
        {"null raw", R"([{"timestamp":1,"surface":"work","raw":null,"cleaned":"c"}])"},
    };
    for (const Case& c : cases) {
        write(c.content);
        EXPECT_EQ(log.signalCount(), 0) << c.name;
        record(QStringLiteral("after"));
        settle();
        EXPECT_EQ(log.signalCount(), 1) << c.name;
    }
    write(R"([{"timestamp":1.5,"surface":"other","raw":"r","cleaned":"c","extra":true}])");
    EXPECT_EQ(log.signalCount(), 1); // unknown keys are fine
}

TEST_F(StyleLearningServiceTest, ClearAllLeavesAnEmptyList)
{
    record(QStringLiteral("a"));
    // No settle before this, so the clear may overtake a record that is still pending. It must win
    // all the same.
    log.clearAll();
    settle();
    // Clearing keeps the file and writes an empty list into it.
    EXPECT_EQ(contents(), "[]");
    EXPECT_EQ(log.signalCount(), 0);
}

// Adding a record changes a list that is stored as a whole, so two unordered updates could
// overwrite each other. Four threads with ten records each must leave exactly 40.
TEST_F(StyleLearningServiceTest, RecordsFromManyThreadsAreNeverLost)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                record(QStringLiteral("%1-%2").arg(t).arg(i), DictationSurface::personal);
        });
    for (std::thread& t : threads)
        t.join();
    // Only after the joins, when every record has been handed over; settling earlier could miss
    // some.
    settle();
    EXPECT_EQ(log.signalCount(), 40);
}

TEST(StyleLearningServiceCoding, SignalsRoundTrip)
{
    // The 250 ms check that fractions of a second survive the conversion to seconds and back. The
    // line break in the raw text has to survive as well.
    const QDateTime when = QDateTime(QDate(2026, 5, 13), QTime(10, 0, 0, 250), Qt::UTC);
    const QList<StyleLearningService::DictationSignal> list{{when, "work", "a\nb", "A. B."}};
    EXPECT_EQ(StyleLearningService::decodeSignals(StyleLearningService::encodeSignals(list)), list);
    EXPECT_EQ(StyleLearningService::encodeSignals({}), "[]");
    const auto reference =
        StyleLearningService::decodeSignals(R"([{"timestamp":0,"surface":"s","raw":"","cleaned":""}])");
    // Zero is the start of 2001 in UTC, and empty texts are valid as long as the keys are there.
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->first().timestamp, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(StyleLearningServiceCoding, TimesNoDictationCouldHaveAreRefused)
{
    // Seconds this far out overflow the milliseconds they are turned into.
    for (const char* seconds : {"9.3e15", "-9.3e15", "1e300", "100000000001"}) {
        // 9.3e15 s is 9.3e18 ms, just above the 64-bit maximum of about 9.22e18. The last value
        // would fit, at about 1e14 ms, so the accepted range is narrower than the overflow alone
        // requires.
        const QByteArray json = QByteArray(R"([{"timestamp":)") + seconds + R"(,"surface":"s","raw":"","cleaned":""}])";
        EXPECT_FALSE(StyleLearningService::decodeSignals(json).has_value()) << seconds;
    }
    // Negative times are allowed within the range; this one lies about 95 years before 2001.
    EXPECT_TRUE(StyleLearningService::decodeSignals(R"([{"timestamp":-3e9,"surface":"s","raw":"","cleaned":""}])"));
}
