#include "platform/secretservice/KeychainSecretStore.h"
#include "settings/AppSettingsStorage.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

// The migration of a key left in the settings file, against the desktop's real Secret
// Service (GNOME Keyring of the test command).
TEST(AppSettingsStorageKeyring, ALegacyKeyMovesIntoTheKeyringAndIsServedFromThere)
{
    if (!TestEnvironment::requireSecretService())
        return;
    ScopedXdgHome home;
    KeychainSecretStore secrets;
    // A service of its own per run, so runs never see each other's items.
    const QString service = QStringLiteral("app.zerbkorvel.test.") + QUuid::createUuid().toString(QUuid::Id128);
    AppSettingsStorage storage(secrets, service, QStringLiteral("ZerbKorvel"));

    const QString folder = home.dataHome() + QStringLiteral("/ZerbKorvel");
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/.settings"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"groq_api_key":"sk-legacy-ключ"})");
    }

    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QString::fromUtf8("sk-legacy-ключ"));
    const auto inKeyring = secrets.readText(service, QStringLiteral("groq_api_key"));
    EXPECT_EQ(inKeyring, QString::fromUtf8("sk-legacy-ключ"));
    // The file lets go of the key once the keyring's answer is in.
    const auto fileHoldsKey = [&] {
        QFile f(folder + QStringLiteral("/.settings"));
        return f.open(QIODevice::ReadOnly) &&
               QJsonDocument::fromJson(f.readAll()).object().contains(QStringLiteral("groq_api_key"));
    };
    EXPECT_TRUE(waitFor([&] { return !fileHoldsKey(); }, 10000));
    EXPECT_EQ(storage.load(QStringLiteral("groq_api_key")), QString::fromUtf8("sk-legacy-ключ"));

    storage.remove(QStringLiteral("groq_api_key"));
    EXPECT_FALSE(secrets.readText(service, QStringLiteral("groq_api_key")).has_value());
}
