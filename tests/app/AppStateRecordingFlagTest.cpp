/*
 * Checks the marker file that exists while a recording runs: the text of its timestamp, the folder
 * it lives in and the queue that creates and removes it. Format and path are tested as plain
 * functions of their input. The writer tests use a private home folder and call
 * waitForPendingWrites() before they look at the disk, because write() only queues the change.
 */
#include "app/RecordingStateFlag.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <charconv>

TEST(RecordingStateFlagFormat, ShortestRoundTripDigitsInPlainDecimalWithAFractionalDigit)
{
    struct Case {
        double seconds;
        const char* expected;
    };
    // The values cover a fraction that is exact in binary (.25), one that is not (0.1), a whole
    // number that still needs ".0", and 1e21, which has to be written out as 22 digits instead of
    // with an exponent.
    for (const Case& c : {Case{1734241234.5, "1734241234.5"}, Case{1734241234.0, "1734241234.0"}, Case{0.1, "0.1"},
                          Case{1734241234.25, "1734241234.25"}, Case{1e21, "1000000000000000000000.0"}}) {
        EXPECT_EQ(RecordingStateFlag::formatTimestamp(c.seconds), QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST(RecordingStateFlagFormat, ReadsBackAsTheSameDouble)
{
    for (const double seconds : {1734241234.123456, 1734241234.1234567, 1700000000.000001, 978307200.9}) {
        const QByteArray text = RecordingStateFlag::formatTimestamp(seconds).toLatin1();
        double parsed = 0;
        // from_chars ignores the locale and stops at the first character it can't use. An end
        // pointer at the end of the text therefore proves that the whole text is one number.
        const auto [end, ec] = std::from_chars(text.constData(), text.constData() + text.size(), parsed);
        EXPECT_EQ(ec, std::errc()) << text.constData();
        EXPECT_EQ(end, text.constData() + text.size()) << text.constData();
        // Exact equality is intended: the digits have to identify the same double, so a fixed
        // number of decimals would not be enough for each of these values.
        EXPECT_EQ(parsed, seconds) << text.constData();
        EXPECT_FALSE(text.contains('e')) << text.constData();
    }
}

TEST(RecordingStateFlagPath, FolderIsTheBundleNameOrZerbKorvel)
{
    ScopedXdgHome home;
    const QString base = AppPaths::applicationSupportBase();
    struct Case {
        const char* name;
        QVariantMap info;
        QString folder;
    };
    // The display name is no substitute for a missing bundle name. The number 42 tests the type,
    // since a QVariant would readily convert it to the text "42" and so name a folder.
    const Case cases[] = {
        {"bundle name", {{QStringLiteral("CFBundleName"), QStringLiteral("ZerbKorvel Dev")}}, "ZerbKorvel Dev"},
        {"no bundle name", {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Other")}}, "ZerbKorvel"},
        {"bundle name not a string", {{QStringLiteral("CFBundleName"), 42}}, "ZerbKorvel"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingStateFlag::path(BundleInfo(c.info)), base + "/" + c.folder + "/is-recording") << c.name;
}

TEST(RecordingStateFlagWriter, CreatesMissingFoldersAndRemovingAMissingFileIsQuiet)
{
    ScopedXdgHome home;
    // The path is taken after the private home is in place, since it is derived from the home in
    // force at the time of the call.
    const QString file = RecordingStateFlag::path();
    ASSERT_FALSE(QDir(AppPaths::applicationSupportBase()).exists(QStringLiteral("ZerbKorvel")));
    // Nothing to remove: no file appears and nothing fails.
    RecordingStateFlag::write(false);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(file));

    QDir(home.dataHome()).removeRecursively(); // the data folder's parents are missing too
    RecordingStateFlag::write(true);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_TRUE(QFile::exists(file));
    RecordingStateFlag::write(false);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(file));
}

// The worker writes where the flag was when the change was asked for: a home changed
// meanwhile (a test's private one ending, say) does not move queued writes into it.
TEST(RecordingStateFlagWriter, QueuedChangesKeepThePlaceTheyWereAskedFor)
{
    ScopedXdgHome first;
    const QString asked = RecordingStateFlag::path();
    // Enough queued work that the last of it runs after the change below.
    for (int i = 0; i < 200; ++i)
        RecordingStateFlag::write(i % 2 == 1);
    {
        ScopedXdgHome second;
        // If both homes gave the same path, the checks below could not tell a kept place from a
        // followed one.
        ASSERT_NE(RecordingStateFlag::path(), asked);
        RecordingStateFlag::waitForPendingWrites();
        EXPECT_TRUE(QFile::exists(asked)) << "the last queued write went elsewhere";
        EXPECT_FALSE(QDir(second.dataHome()).exists(QStringLiteral("ZerbKorvel")))
            << "a queued change followed the new home";
    }
    // The queue is emptied while the first home still exists, so no pending write outlives the
    // folder it aims at.
    RecordingStateFlag::write(false);
    RecordingStateFlag::waitForPendingWrites();
}
