#include "platform/CoalescedDefaultsStorage.h"
#include "platform/UserDefaults.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The real preferences file, with its writes counted; while `*full` is set, every write
// fails as on a full disk.
class CountingFileStorage : public UserDefaultsStorage {
public:
    CountingFileStorage(const QString& path, int* writes, const bool* full = nullptr)
        : m_file(path), m_writes(writes), m_full(full)
    {
    }
    QVariantMap load() override { return m_file.load(); }
    bool save(const QVariantMap& values) override
    {
        ++*m_writes;
        if (m_full && *m_full)
            return false;
        return m_file.save(values);
    }

private:
    JsonFileDefaultsStorage m_file;
    int* m_writes;
    const bool* m_full;
};

struct CoalescedFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/prefs/preferences.json"); }
    int writes = 0;

    std::unique_ptr<UserDefaults> makeDefaults(int delayMs = 100)
    {
        return std::make_unique<UserDefaults>(std::make_unique<CoalescedDefaultsStorage>(
            std::make_unique<CountingFileStorage>(path(), &writes), delayMs));
    }
    static void runEventsFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QVariant storedValue(const QString& key) const { return JsonFileDefaultsStorage(path()).load().value(key); }
};

} // namespace

TEST_F(CoalescedFixture, ABurstOfKeystrokesIsOneFileWriteAfterTheDelay)
{
    auto defaults = makeDefaults();
    QString typed;
    for (QChar c : QStringLiteral("Заметка о сегодняшней встрече")) {
        typed += c;
        defaults->setString(QStringLiteral("scratchpadText"), typed);
        // The value is there at once for every reader.
        ASSERT_EQ(defaults->string(QStringLiteral("scratchpadText")), typed);
    }
    EXPECT_EQ(writes, 0);

    runEventsFor(300);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(storedValue(QStringLiteral("scratchpadText")), QVariant(typed));

    // Later typing is a write of its own.
    defaults->setString(QStringLiteral("scratchpadText"), typed + QStringLiteral("!"));
    runEventsFor(300);
    EXPECT_EQ(writes, 2);
}

TEST_F(CoalescedFixture, AValueSetJustBeforeQuitReachesTheFile)
{
    {
        auto defaults = makeDefaults(60000);
        defaults->setString(QStringLiteral("customVocabulary"), QStringLiteral("Зерб, Корвел"));
        defaults->remove(QStringLiteral("missing"));
        defaults->setBool(QStringLiteral("flag"), true);
        EXPECT_EQ(writes, 0);
    }
    EXPECT_EQ(writes, 1);
    // The next start reads what was typed last.
    auto next = makeDefaults();
    EXPECT_EQ(next->string(QStringLiteral("customVocabulary")), QStringLiteral("Зерб, Корвел"));
    EXPECT_TRUE(next->boolValue(QStringLiteral("flag")));
}

TEST_F(CoalescedFixture, FlushWritesAtOnceAndOnlyWhenSomethingWaits)
{
    auto inner = std::make_unique<CountingFileStorage>(path(), &writes);
    CoalescedDefaultsStorage storage(std::move(inner), 60000);
    EXPECT_TRUE(storage.flush());
    EXPECT_EQ(writes, 0);
    ASSERT_TRUE(storage.save({{QStringLiteral("k"), QVariant(QStringLiteral("v"))}}));
    EXPECT_TRUE(storage.hasPendingWrite());
    EXPECT_EQ(storage.load().value(QStringLiteral("k")), QVariant(QStringLiteral("v")));
    EXPECT_TRUE(storage.flush());
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(storage.hasPendingWrite());
    EXPECT_EQ(storedValue(QStringLiteral("k")), QVariant(QStringLiteral("v")));
}

// Another process owns the file for a while (the copy an update started): what this one
// still changes meanwhile is kept, written neither by the timer, a flush nor the end.
TEST_F(CoalescedFixture, HeldWritesReachTheFileOnlyOnceReleased)
{
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released again (a rollback)" : "held to the end");
        writes = 0;
        {
            auto storage =
                std::make_unique<CoalescedDefaultsStorage>(std::make_unique<CountingFileStorage>(path(), &writes), 50);
            CoalescedDefaultsStorage* coalesced = storage.get();
            UserDefaults defaults(std::move(storage));
            defaults.setString(QStringLiteral("k"), QStringLiteral("before"));
            EXPECT_TRUE(coalesced->flush());
            coalesced->holdWrites(true);
            // What the other process writes meanwhile.
            JsonFileDefaultsStorage(path()).save({{QStringLiteral("k"), QStringLiteral("theirs")}});
            defaults.setString(QStringLiteral("k"), QStringLiteral("ours"));
            EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("ours"));
            runEventsFor(150);
            EXPECT_TRUE(coalesced->flush());
            EXPECT_EQ(writes, 1);
            if (released) {
                coalesced->holdWrites(false);
                runEventsFor(150);
                EXPECT_EQ(writes, 2);
            }
        }
        EXPECT_EQ(storedValue(QStringLiteral("k")).toString(),
                  released ? QStringLiteral("ours") : QStringLiteral("theirs"));
    }
}

// A write the disk refuses loses nothing: the value stays pending, the user defaults say
// the write failed, and once there is space again it reaches the file, by the next
// change, by the retry timer or at the end, with no further change needed for the last two.
TEST_F(CoalescedFixture, AValueTheDiskRefusedReachesTheFileOnceThereIsSpace)
{
    enum class Then { nextChange, retryTimer, end };
    const std::pair<const char*, Then> cases[] = {
        {"the next change", Then::nextChange}, {"the retry timer", Then::retryTimer}, {"the end", Then::end}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path());
        writes = 0;
        bool full = true;
        {
            const int retryMs = then == Then::retryTimer ? 200 : 60000;
            auto defaults = std::make_unique<UserDefaults>(std::make_unique<CoalescedDefaultsStorage>(
                std::make_unique<CountingFileStorage>(path(), &writes, &full), 50, retryMs));
            QSignalSpy outcome(defaults.get(), &UserDefaults::lastWriteSucceededChanged);
            defaults->setString(QStringLiteral("selected_microphone_id"), QStringLiteral("mic-on-a-full-disk"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 1; }, 5000));
            EXPECT_FALSE(defaults->lastWriteSucceeded());
            ASSERT_EQ(outcome.count(), 1);
            EXPECT_FALSE(outcome.at(0).at(0).toBool());
            EXPECT_FALSE(QFile::exists(path()));

            full = false;
            switch (then) {
            case Then::nextChange:
                defaults->setBool(QStringLiteral("flag"), true);
                ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 2; }, 5000));
                break;
            case Then::retryTimer:
                ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 2; }, 5000)) << "never tried again";
                break;
            case Then::end:
                break;
            }
            if (then != Then::end) {
                EXPECT_TRUE(defaults->lastWriteSucceeded());
                ASSERT_EQ(outcome.count(), 2);
                EXPECT_TRUE(outcome.at(1).at(0).toBool());
            }
        }
        EXPECT_EQ(storedValue(QStringLiteral("selected_microphone_id")).toString(),
                  QStringLiteral("mic-on-a-full-disk"));
    }
}

// exit() (Qt's, when the X server goes away) writes what waits: the hook runs before the
// list of live stores it reads is destroyed (under the sanitiser, reading it afterwards
// is a report and a failed exit status).
TEST_F(CoalescedFixture, AValueSetJustBeforeExitReachesTheFile)
{
    // The child is this test run again in a process of its own (so the store it makes is
    // the process's first); it writes where the parent looks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* fileVariable = "ZK_TEST_EXIT_PREFERENCES_FILE";
    if (!qEnvironmentVariableIsSet(fileVariable))
        qputenv(fileVariable, path().toLocal8Bit());
    const QString file = qEnvironmentVariable(fileVariable);
    EXPECT_EXIT(
        {
            // Leaked on purpose: exit() destroys nothing on the stack.
            auto* defaults = new UserDefaults(std::make_unique<CoalescedDefaultsStorage>(
                std::make_unique<CountingFileStorage>(file, &writes), 60000));
            defaults->setString(QStringLiteral("selected_microphone_id"), QStringLiteral("mic-before-exit"));
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    qunsetenv(fileVariable);
    EXPECT_EQ(JsonFileDefaultsStorage(file).load().value(QStringLiteral("selected_microphone_id")).toString(),
              QStringLiteral("mic-before-exit"));
}
