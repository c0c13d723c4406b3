#include "platform/UserDefaults.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class JsonFileDefaultsStorageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/ZerbKorvel/preferences.json"; }
};

TEST_F(JsonFileDefaultsStorageTest, EveryKindSurvivesAReopen)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
        d.setBool("b", true);
        d.setInteger("i", 9007199254740993LL); // past 2^53
        d.setFloat("f", 0.1f);
        d.setDouble("d", 0.1);
        d.setString("s", QStringLiteral("тест \"quoted\""));
        d.setData("data", QByteArray("\x00\xff\x10", 3));
        d.setDate("date", when);
        d.setObject("arr", QVariantList{QVariant(true), QVariant(QStringLiteral("x"))});
        d.setObject("dict", QVariantMap{{"n", QVariant::fromValue<qlonglong>(3)}});
    }
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(d.boolValue("b"));
    EXPECT_EQ(d.object("b").metaType().id(), QMetaType::Bool);
    EXPECT_EQ(d.integer("i"), 9007199254740993LL);
    EXPECT_EQ(d.object("f").metaType().id(), QMetaType::Float);
    EXPECT_FLOAT_EQ(d.floatValue("f"), 0.1f);
    EXPECT_EQ(d.object("d").metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(d.doubleValue("d"), 0.1);
    EXPECT_EQ(d.string("s"), QStringLiteral("тест \"quoted\""));
    EXPECT_EQ(d.data("data"), QByteArray("\x00\xff\x10", 3));
    EXPECT_EQ(d.date("date"), when);
    ASSERT_TRUE(d.array("arr").has_value());
    EXPECT_EQ(d.array("arr")->at(1).toString(), QStringLiteral("x"));
    ASSERT_TRUE(d.dictionary("dict").has_value());
    EXPECT_EQ(d.dictionary("dict")->value("n").toLongLong(), 3);
}

TEST_F(JsonFileDefaultsStorageTest, FileAndFolderArePrivate)
{
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    d.setBool("b", true);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/ZerbKorvel").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(JsonFileDefaultsStorageTest, ADamagedFileIsKeptAsideAndDefaultsApply)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ this is not json");
    f.close();

    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(d.keys().isEmpty());
    const QStringList aside = QDir(QFileInfo(path()).path()).entryList({"preferences.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ this is not json"));

    d.setBool("fresh", true);
    UserDefaults again(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(again.boolValue("fresh"));
}

TEST_F(JsonFileDefaultsStorageTest, AnUnreadableValueIsSkippedButTheRestLoads)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"format":1,"values":{
        "good":{"type":"string","value":"ok"},
        "wrongtype":{"type":"bool","value":"yes"},
        "unknown":{"type":"colour","value":1},
        "baddata":{"type":"data","value":"!!not base64!!"}}})");
    f.close();
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_EQ(d.string("good"), QStringLiteral("ok"));
    EXPECT_FALSE(d.hasObject("wrongtype"));
    EXPECT_FALSE(d.hasObject("unknown"));
    EXPECT_FALSE(d.hasObject("baddata"));
}

TEST_F(JsonFileDefaultsStorageTest, AnUnwritableFolderFailsTheWrite)
{
    const QString blocked = dir.path() + "/blocked";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    file.close();
    JsonFileDefaultsStorage storage(blocked + "/preferences.json");
    EXPECT_FALSE(storage.save({{"k", QVariant(true)}}));
}

} // namespace
