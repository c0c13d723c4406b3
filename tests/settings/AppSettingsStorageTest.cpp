/*
 * Checks how AppSettingsStorage divides its values between a JSON file in the data folder and a
 * secret store, with a fake store standing in for the keyring. A test puts its starting state in
 * place through writeFile or secrets.items, drives the storage with load, save and remove, and
 * then looks at both sides through fileObject and keychainItem. A key moves out of the file in two
 * steps: load hands it to the store, and the file copy goes after the store has answered. That
 * answer comes through the event loop, so such tests call spinFor before they look at the file
 * again.
 */
#include "settings/AppSettingsStorage.h"
#include "support/EventLoopWait.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The fake store files its items under {service, account} pairs. The storage and the direct
// lookups must use this same service, or keychainItem would miss what the storage wrote.
const QString kService = QStringLiteral("app.zerbkorvel.test");

// Member order matters. The home is set up before the storage exists, and the secret store is
// built before the storage that receives it and destroyed after it.
struct StorageFixture : ::testing::Test {
    ScopedXdgHome home;
    FakeSecretStore secrets;
    AppSettingsStorage storage{secrets, kService, QStringLiteral("ZerbKorvel")};

    QString folder() const { return home.dataHome() + QStringLiteral("/ZerbKorvel"); }
    QString file() const { return folder() + QStringLiteral("/.settings"); }

    // Opening for writing does not create missing folders, so the folder comes first. The open
    // truncates, so a later call replaces the whole file. The return type has to be void because
    // ASSERT_TRUE leaves the function with a plain return, which ends this helper but not the test
    // that called it.
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file, malformed JSON and a root that is no object all come back as an empty
    // object. A test that expects an empty file therefore has to check separately that the file
    // exists.
    QJsonObject fileObject() const
    {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Keeps a missing item (nullopt) apart from one stored with empty bytes, a difference that a
    // plain value() lookup would hide.
    std::optional<QByteArray> keychainItem(const QString& account) const
    {
        const auto it = secrets.items.constFind({kService, account});
        if (it == secrets.items.constEnd())
            return std::nullopt;
        return *it;
    }
};

// Gives the permission bits alone: the mask drops the file type, so a regular file with mode
// 0100600 yields 0600. A failed stat yields 0, which matches none of the expected modes.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST_F(StorageFixture, FirstSaveCreatesAPrivateFileHoldingOnlyThatMember)
{
    // The value comes first and the name second in save. Both are strings, so swapped arguments
    // would still compile.
    storage.save(QStringLiteral("https://proxy.example/v1"), QStringLiteral("api_base_url"));
    EXPECT_EQ(fileObject(), (QJsonObject{{"api_base_url", "https://proxy.example/v1"}}));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(storage.load(QStringLiteral("api_base_url")), QStringLiteral("https://proxy.example/v1"));
}

TEST_F(StorageFixture, SavingOneAddressKeepsTheOtherMembersAndUnknownOnes)
{
    writeFile(R"({"api_base_url":"https:\/\/a.example","future_setting":"x"})");
    storage.save(QStringLiteral("https://stt.example"), QStringLiteral("transcription_api_url"));
    EXPECT_EQ(fileObject(), (QJsonObject{{"api_base_url", "https://a.example"},
                                         {"future_setting", "x"},
                                         {"transcription_api_url", "https://stt.example"}}));
}

TEST_F(StorageFixture, DeletingWithoutAFileCreatesAnEmptyObject)
{
    storage.remove(QStringLiteral("api_base_url"));
    // Without this check the next expectation would pass on a missing file too, since fileObject
    // gives an empty object for it.
    ASSERT_TRUE(QFile::exists(file()));
    EXPECT_TRUE(fileObject().isEmpty());
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(StorageFixture, KeysGoToTheSecretStoreAndNeverToTheFile)
{
    storage.save(QStringLiteral("sk-one"), QStringLiteral("groq_api_key"));
    storage.save(QStringLiteral("sk-two"), QStringLiteral("groq_api_key"));
    // The second save replaces the item of the first, so one account holds one item and the later
    // value wins.
    EXPECT_EQ(secrets.items.size(), 1);
    EXPECT_EQ(keychainItem(QStringLiteral("groq_api_key")), QByteArray("sk-two"));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QStringLiteral("sk-two"));
}

TEST_F(StorageFixture, ARefusedSecretStoreNeverFallsBackToTheFile)
{
    secrets.refuse = true;
    storage.save(QStringLiteral("sk-secret"), QStringLiteral("groq_api_key"));
    EXPECT_FALSE(QFile::exists(file()));
    // The refused value is not served from a copy inside the storage either: load reports no key.
    EXPECT_FALSE(storage.load(QStringLiteral("groq_api_key")).has_value());
}

TEST_F(StorageFixture, AKeyLeftInTheFileMovesToTheSecretStoreAtItsFirstLoad)
{
    writeFile(R"({"groq_api_key":"sk-legacy","api_base_url":"https://a.example"})");
    // The first load already returns the file's value and passes it to the store, so the caller
    // does not wait for the move to finish.
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QStringLiteral("sk-legacy"));
    EXPECT_EQ(keychainItem(QStringLiteral("groq_api_key")), QByteArray("sk-legacy"));
    EXPECT_TRUE(fileObject().contains(QStringLiteral("groq_api_key"))) << "dropped before the store answered";
    // Lets the store's answer be delivered. The file copy has to outlive the request until then,
    // because a refused write would otherwise lose the key.
    spinFor(5);
    EXPECT_EQ(fileObject(), (QJsonObject{{"api_base_url", "https://a.example"}}));
    EXPECT_EQ(modeOf(file()), 0600u);
    // The second load serves it from the secret store.
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QStringLiteral("sk-legacy"));
}

TEST_F(StorageFixture, ABlankKeyInTheFileIsDroppedAndTheSecretStoreAnswers)
{
    // Inserted straight into the container, so it does not count as a write. A writeCount of 0 at
    // the end then shows that the blank value from the file was not moved over the stored key.
    secrets.items.insert({kService, QStringLiteral("transcription_api_key")}, "sk-stored");
    writeFile(R"({"transcription_api_key":"  \n"})");
    EXPECT_EQ(storage.load(QStringLiteral("transcription_api_key")), QStringLiteral("sk-stored"));
    EXPECT_FALSE(fileObject().contains(QStringLiteral("transcription_api_key")));
    EXPECT_EQ(secrets.writeCount, 0);
}

TEST_F(StorageFixture, AKeyTheSecretStoreRefusedStaysInTheFileUntilItMoves)
{
    writeFile(R"({"groq_api_key":"sk-legacy"})");
    // With the store refusing, load still serves the file's key and the file keeps it even after
    // the event loop has run. Once the refusal ends, the next load tries the move again and
    // completes it.
    secrets.refuse = true;
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QStringLiteral("sk-legacy"));
    spinFor(5);
    EXPECT_TRUE(fileObject().contains(QStringLiteral("groq_api_key")));

    secrets.refuse = false;
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QStringLiteral("sk-legacy"));
    spinFor(5);
    EXPECT_FALSE(fileObject().contains(QStringLiteral("groq_api_key")));
    EXPECT_EQ(keychainItem(QStringLiteral("groq_api_key")), QByteArray("sk-legacy"));
}

TEST_F(StorageFixture, DeletingAKeyRemovesItFromBothPlaces)
{
    // The two places hold different keys on purpose. If remove cleared just the store, the load
    // below would find sk-old in the file and bring it back.
    secrets.items.insert({kService, QStringLiteral("groq_api_key")}, "sk-new");
    writeFile(R"({"groq_api_key":"sk-old","api_base_url":"https://a.example"})");
    storage.remove(QStringLiteral("groq_api_key"));
    EXPECT_FALSE(keychainItem(QStringLiteral("groq_api_key")).has_value());
    EXPECT_FALSE(storage.load(QStringLiteral("groq_api_key")).has_value());
    EXPECT_EQ(fileObject(), (QJsonObject{{"api_base_url", "https://a.example"}}));
}

TEST_F(StorageFixture, AnUndecodableFileReadsAsEmptyAndIsMovedAsideBeforeTheNextSave)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The first content is cut off inside a string, the second is valid JSON with an array as its
    // root. Both must be treated as undecodable.
    for (const Case& c : {Case{"malformed JSON", "{\"api_base_url\": \"https://a"},
                          Case{"not an object", R"(["https://a.example"])"}}) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including its file moved aside. Otherwise the second
        // case would find two such files where it expects one.
        QDir(folder()).removeRecursively();
        writeFile(c.content);
        EXPECT_FALSE(storage.load(QStringLiteral("api_base_url")).has_value());
        storage.save(QStringLiteral("https://stt.example"), QStringLiteral("transcription_api_url"));
        EXPECT_EQ(fileObject(), (QJsonObject{{"transcription_api_url", "https://stt.example"}}));

        // The name begins with a dot, so entryList leaves the file out unless QDir::Hidden is
        // given.
        const QStringList aside =
            QDir(folder()).entryList({QStringLiteral(".settings.corrupt-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
    }
}

TEST_F(StorageFixture, MembersOfAnotherKindLeaveTheStringsReadableAndSurviveASave)
{
    writeFile(R"({"api_base_url":"https://a.example","retries":3,"flags":{"x":true}})");
    EXPECT_EQ(storage.load(QStringLiteral("api_base_url")), QStringLiteral("https://a.example"));
    // A number is not converted to text: load reports no value, while the member itself stays in
    // the file through the save below.
    EXPECT_FALSE(storage.load(QStringLiteral("retries")).has_value());

    storage.save(QStringLiteral("https://stt.example"), QStringLiteral("transcription_api_url"));
    EXPECT_EQ(fileObject(), (QJsonObject{{"api_base_url", "https://a.example"},
                                         {"retries", 3},
                                         {"flags", QJsonObject{{"x", true}}},
                                         {"transcription_api_url", "https://stt.example"}}));
    // A string saved under such a name replaces it.
    storage.save(QStringLiteral("4"), QStringLiteral("retries"));
    EXPECT_EQ(fileObject().value(QStringLiteral("retries")), QJsonValue(QStringLiteral("4")));
    // Members of another kind do not make the file undecodable, so nothing may have been moved
    // aside.
    EXPECT_TRUE(
        QDir(folder()).entryList({QStringLiteral(".settings.corrupt-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(StorageFixture, AccountsOfTheSecretStoreAreExactlyTheTwoKeys)
{
    EXPECT_TRUE(AppSettingsStorage::isKeychainAccount(QStringLiteral("groq_api_key")));
    EXPECT_TRUE(AppSettingsStorage::isKeychainAccount(QStringLiteral("transcription_api_key")));
    EXPECT_FALSE(AppSettingsStorage::isKeychainAccount(QStringLiteral("api_base_url")));
    EXPECT_FALSE(AppSettingsStorage::isKeychainAccount(QStringLiteral("transcription_api_url")));
}

// A key the store could not be asked for is unknown, not absent: the empty field it
// showed must not delete it, while a key the user typed since, or one read again, can be.
TEST_F(StorageFixture, AKeyThatCouldNotBeReadIsNeverDeletedByClearingItsEmptyField)
{
    const QString account = QStringLiteral("groq_api_key");
    secrets.items.insert({kService, account}, "sk-stored");
    // Only reads fail here; the item itself stays in the store, so a wrong deletion would show.
    secrets.refuseReads = true;
    EXPECT_FALSE(storage.load(account).has_value());
    storage.remove(account);
    EXPECT_EQ(keychainItem(account), QByteArray("sk-stored")) << "a failed read was taken as no key";
    // Shows that remove did not even ask the store, rather than asking and being turned down.
    EXPECT_EQ(secrets.removeCount, 0);

    secrets.refuseReads = false;
    EXPECT_EQ(storage.load(account), QStringLiteral("sk-stored"));
    storage.remove(account);
    EXPECT_FALSE(keychainItem(account).has_value()) << "a key read again can be deleted";

    // The previous step deleted the item, so it is put back before the second failed read.
    secrets.items.insert({kService, account}, "sk-stored");
    secrets.refuseReads = true;
    EXPECT_FALSE(storage.load(account).has_value());
    storage.save(QStringLiteral("sk-typed"), account);
    spinFor(5); // the store's answer makes the key known again
    storage.remove(account);
    EXPECT_FALSE(keychainItem(account).has_value())
        << "the user's own key, typed after the failed read, can be deleted";
}
