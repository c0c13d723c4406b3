#include "platform/CoalescedDefaultsStorage.h"
#include "platform/UserDefaults.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The real preferences file, with its writes counted.
class CountingFileStorage : public UserDefaultsStorage {
public:
    CountingFileStorage(const QString& path, int* writes) : m_file(path), m_writes(writes) {}
    QVariantMap load() override { return m_file.load(); }
    bool save(const QVariantMap& values) override
    {
        ++*m_writes;
        return m_file.save(values);
    }

private:
    JsonFileDefaultsStorage m_file;
    int* m_writes;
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
