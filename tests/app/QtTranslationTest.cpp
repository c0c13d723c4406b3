/*
 * Installs Qt's own Russian texts on the running application and checks them in two places: a
 * direct translate() call and the error text of a real failed network request. Translators belong
 * to the application and so outlast a single test, which is why each test holds an
 * InstalledTranslators that removes them at its end. The second test relies on that to find Qt in
 * English.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Takes the translators a test installed off the application again.
struct InstalledTranslators {
    ~InstalledTranslators()
    {
        // findChildren returns a separate list, so deleting the children while looping does not
        // disturb it. Each translator is taken out of use before it is deleted.
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

QString refusedConnectionText(QNetworkAccessManager& network)
{
    // A port that was just free: nothing listens there any more.
    QTcpServer server;
    // No port is given, so the system picks a free one, and closing the server then leaves a port
    // number that should refuse connections.
    if (!server.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = server.serverPort();
    server.close();
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    // The wait runs the event loop, which the request needs in order to finish. The text for a
    // timeout matches neither language, so the tests fail and show it.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
        return QStringLiteral("no answer");
    const QString text = reply->errorString();
    delete reply;
    return text;
}

} // namespace

TEST(QtTranslation, QtsOwnTextsComeInRussian)
{
    InstalledTranslators cleanup;
    QNetworkAccessManager network;
    // Taken before the installation as a baseline: the same request gives the English text, so the
    // Russian one below comes from the translator.
    EXPECT_TRUE(refusedConnectionText(network).contains(QStringLiteral("Connection refused")));

    ASSERT_TRUE(QtTranslation::install(*QCoreApplication::instance()))
        << "qtbase_ru.qm is missing from " << QtTranslation::defaultFolder().toStdString()
        << " (qt6-translations-l10n, scripts/install-deps.sh)";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    // A failed request's own text, as a dictation error may show it.
    const QString refused = refusedConnectionText(network);
    EXPECT_TRUE(refused.contains(QStringLiteral("Отказано в соединении"))) << refused.toStdString();
}

TEST(QtTranslation, AMissingTranslationLeavesQtInEnglish)
{
    InstalledTranslators cleanup;
    QTemporaryDir empty;
    EXPECT_FALSE(QtTranslation::install(*QCoreApplication::instance(), empty.path()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // A failed installation has to leave no translator object behind on the application, not
    // merely return false.
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly).isEmpty());
}
