// The built application, started as a user starts it, dictating into a window of another
// program: the fake cloud on loopback, the test microphone, the keyring of the test
// session and XTest for the user's hands.
#include "e2e/AppUnderTest.h"

#include "audio/PulseTestServer.h"

#include "platform/PasteTarget.h"
#include "processing/VoiceMacro.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

struct HistoryRow {
    QString raw;
    QString delivered;
    QString audioFileName;
    QString status;
};

// The runs the application stored, newest first, read while it runs.
QList<HistoryRow> readHistory(const QString& databasePath)
{
    QList<HistoryRow> rows;
    if (!QFileInfo::exists(databasePath))
        return rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        if (db.isOpen()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT rawTranscript, postProcessedTranscript, audioFileName, debugStatus "
                                           "FROM PipelineHistoryEntry ORDER BY timestamp DESC")))
                ADD_FAILURE() << query.lastError().text().toStdString();
            else {
                while (query.next())
                    rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                 query.value(3).toString()});
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_TRUE(TestEnvironment::requireSecretService());
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(lowLatency.ready()) << "the test microphone does not deliver audio at low latency";
    }
    void TearDown() override
    {
        app.stop();
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\nThe fake cloud's output:\n%s\n",
                         app.log().allLines().join('\n').constData(), cloud.output().allLines().join('\n').constData());
        signOutOfKeyring();
    }

    // The cloud answers uploads with `transcript`; the application starts signed in, set
    // up, and watching the shortcuts, with the target window focused and owning the
    // clipboard.
    void startSignedIn(const QString& transcript)
    {
        ASSERT_TRUE(cloud.start(transcript));
        QString error;
        ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
        home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        ASSERT_TRUE(target.start());
        ASSERT_FALSE(target.command("copy earlier clipboard", "copied").isEmpty());
        ASSERT_TRUE(app.start(home, cloud.baseURL()));
        ASSERT_FALSE(app.waitForLog("Hotkey monitoring is on").isEmpty())
            << "the application never watched the shortcuts; its log:\n"
            << app.log().allLines().join('\n').toStdString();
        // The application's window comes up at start and takes the focus; the user then
        // goes back to the window they write in.
        ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(app.pid()) != 0; }, 10000))
            << "the application showed no window";
        // The window takes the focus once it is shown, which may come after the map:
        // give the focus back until it stays with the target.
        ASSERT_TRUE(waitFor(
            [&] {
                if (target.command("focus", "focused").isEmpty())
                    return false;
                spinFor(200);
                return XTestInput::focusedWindow() == target.windowId();
            },
            10000))
            << "the target window does not keep the focus";
    }

    // Holds the keys down for a while of speech (the test microphone plays a tone).
    void speakWhileHolding(const QList<unsigned long>& keys, int ms = 1200)
    {
        for (unsigned long key : keys)
            ASSERT_TRUE(XTestInput::key(key, true));
        spinFor(ms);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            ASSERT_TRUE(XTestInput::key(*it, false));
    }

    bool targetShows(const QString& text, int timeoutMs = 15000)
    {
        // The application leaves a space after the text, ready for the next words.
        return waitFor([&] { return target.text().trimmed() == text; }, timeoutMs);
    }

    PulseTestServer::LowLatencyKeeper lowLatency;
    AppHome home;
    FakeCloudProcess cloud;
    PasteTarget target;
    AppProcess app;
};

TEST_F(AppEndToEnd, HoldShortcutPastesTheTranscriptIntoAnotherProgram)
{
    const QString transcript = QStringLiteral("Проверка связи из другого процесса.");
    startSignedIn(transcript);

    speakWhileHolding({XK_Menu});
    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
    // The upload reached the cloud once.
    EXPECT_FALSE(cloud.output().waitFor("POST /api/transcribe", 1000).isEmpty());
    // What the user had copied is back on the clipboard.
    EXPECT_TRUE(
        waitFor([&] { return target.clipboardFormat(QStringLiteral("text/plain")) == "earlier clipboard"; }, 3000));

    QList<HistoryRow> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = readHistory(home.historyDatabase())).isEmpty(); }, 5000));
    EXPECT_EQ(rows.first().raw, transcript);
    ASSERT_FALSE(rows.first().audioFileName.isEmpty());
    const QFileInfo audio(home.appDataFolder() + QStringLiteral("/audio/") + rows.first().audioFileName);
    EXPECT_TRUE(audio.exists()) << audio.filePath().toStdString();
    EXPECT_GT(audio.size(), 44) << "the stored recording holds no audio";
}

TEST_F(AppEndToEnd, ToggleShortcutStartsAndStopsWithTwoPresses)
{
    const QString transcript = QStringLiteral("Запись по переключателю.");
    startSignedIn(transcript);

    speakWhileHolding({XK_Super_L, XK_Menu}, 100);
    spinFor(1200);
    // Still recording: nothing was uploaded between the presses.
    EXPECT_TRUE(cloud.output().waitFor("POST /api/transcribe", 10).isEmpty());
    speakWhileHolding({XK_Super_L, XK_Menu}, 100);
    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
}

TEST_F(AppEndToEnd, TrailingPressEnterReachesTheTargetAsReturn)
{
    startSignedIn(QStringLiteral("Отправь это сейчас, press enter."));

    speakWhileHolding({XK_Menu});
    EXPECT_FALSE(target.waitFor("return", 15000).isEmpty()) << "Return never reached the target";
    const QString shown = target.text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Отправь это сейчас"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("press"), Qt::CaseInsensitive)) << shown.toStdString();
}

TEST_F(AppEndToEnd, VoiceMacroPastesItsText)
{
    VoiceMacro macro;
    macro.command = QStringLiteral("моя подпись");
    macro.payload = QStringLiteral("С уважением,\nТестовый Пользователь");
    home.setPreference(QStringLiteral("voice_macros"), VoiceMacro::encodeList({macro}));
    startSignedIn(QStringLiteral("Моя подпись."));

    speakWhileHolding({XK_Menu});
    // A line edit shows the pasted line break as a space.
    EXPECT_TRUE(waitFor([&] { return target.text().startsWith(QStringLiteral("С уважением,")); }, 15000))
        << "target shows: " << target.text().toStdString();
    EXPECT_TRUE(target.text().contains(QStringLiteral("Тестовый Пользователь")));
}

TEST_F(AppEndToEnd, FailingCloudPastesNothingAndKeepsTheRunWithItsAudio)
{
    startSignedIn(QStringLiteral("Не должно появиться."));
    ASSERT_TRUE(cloud.command("fail 500"));

    speakWhileHolding({XK_Menu});
    ASSERT_FALSE(cloud.output().waitFor("sent 500 POST /api/transcribe", 15000).isEmpty());
    QList<HistoryRow> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = readHistory(home.historyDatabase())).isEmpty(); }, 10000));
    EXPECT_TRUE(rows.first().delivered.isEmpty());
    ASSERT_FALSE(rows.first().audioFileName.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home.appDataFolder() + QStringLiteral("/audio/") + rows.first().audioFileName));
    spinFor(500);
    EXPECT_EQ(target.text(), QString()) << "a failed run pasted something";
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), "earlier clipboard");
}

} // namespace
