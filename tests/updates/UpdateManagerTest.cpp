/*
 * Drives the update check end to end: the manager fetches a release feed over HTTP from a local
 * server, while its storage, timers, clock and alerts are fakes that the tests set and read back.
 * A typical test builds a harness, serves a feed, starts a check and waits for checkFinished
 * before looking at state, stored values and recorded alerts. Advancing the fake scheduler moves
 * both the timers and, in managers made by build(), the clock, so dates follow the schedule.
 * Network replies still need the event loop, which is why tests wait for a condition, or spin for
 * a short while before asserting that no request came.
 */
#include "updates/UpdateManager.h"

#include "RawHttpServer.h"
#include "ScriptedUpdateAlerts.h"
#include "UpdateManagerTestAccess.h"
#include "support/EventLoopWait.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserDefaultsStorage.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace {

// Release ages and stored dates are counted from this fixed moment. It has no fraction of a
// second, so the ISO text written without milliseconds loses nothing.
const QDateTime baseNow(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc());

// Writes one release as JSON by hand. In a body only newlines are escaped and in a tag nothing is,
// so a double quote or a backslash in either would break the JSON. A negative daysAgo puts the
// release in the future.
QByteArray release(const QString& tag, double daysAgo, const QString& body = QString())
{
    // For example, 0.5 days is -43200000 ms, which gives 2025-06-01T00:00:00Z.
    const QString published = baseNow.addMSecs(qint64(-daysAgo * 86400000.0)).toString(Qt::ISODate);
    // The asset list is empty, so no release here carries anything to download. The object stays
    // open until the return, because the body is optional.
    QString json = QStringLiteral(R"({"tag_name":"%1","html_url":"https://zerbkorvel.app/r/%1",)"
                                  R"("published_at":"%2","assets":[])")
                       .arg(tag, published);
    // Null and empty differ: a null body leaves the key out, while an empty one would be written
    // as an empty string.
    if (!body.isNull())
        json += QStringLiteral(R"(,"body":"%1")").arg(QString(body).replace("\n", "\\n"));
    return json.toUtf8() + "}";
}

QByteArray feed(const QList<QByteArray>& releases)
{
    return "[" + releases.join(',') + "]";
}

// Owns the fakes and the manager that points at them. The callbacks set up in build() capture
// this, so a harness has to stay where it was created.
struct Harness {
    FakeDefaults defaults;
    FakeScheduler scheduler;
    ScriptedUpdateAlerts alerts;
    RawHttpServer server;
    // Declared after the fakes, so it is destroyed before them: the manager holds raw pointers to
    // the defaults, the scheduler and the alerts.
    std::unique_ptr<UpdateManager> manager;
    // Counts finished checks over every manager connected to this harness, not just the current
    // one, so compare it with an earlier value when several checks run.
    int finished = 0;

    // The server has to listen before build() asks it for its URL. A constructor cannot use
    // ASSERT, hence EXPECT.
    explicit Harness(QVariantMap stored = {}) : defaults(std::move(stored)) { EXPECT_TRUE(server.listen()); }

    // May be called again: the new manager replaces the old one but reads the same stored
    // defaults, which imitates a restart of the application. A null version or an absent build tag
    // leaves its key out of the bundle.
    void build(const QString& runningVersion = QStringLiteral("1.4.0"),
               std::optional<QString> buildTag = QStringLiteral("build-7"))
    {
        UpdateManager::Environment env;
        env.defaults = defaults.defaults.get();
        env.scheduler = &scheduler;
        env.alerts = &alerts;
        QVariantMap bundle{{"CFBundleDisplayName", "ZerbKorvel"}};
        if (!runningVersion.isNull())
            bundle.insert("CFBundleShortVersionString", runningVersion);
        if (buildTag)
            bundle.insert("ZerbKorvelBuildTag", *buildTag);
        env.bundle = BundleInfo(bundle);
        env.releasesURL = server.url("/updates/releases.json");
        manager = std::make_unique<UpdateManager>(std::move(env));
        // Ties the manager's idea of now to the scheduler: after advance(5000) it reads baseNow
        // plus five seconds.
        UpdateManagerTestAccess::setClock(*manager, [this] { return baseNow.addMSecs(scheduler.nowMs()); });
        QObject::connect(manager.get(), &UpdateManager::checkFinished, [this] { ++finished; });
    }
    // Replaces whatever the feed address answered before, so a test can publish a newer feed
    // between two checks.
    void serve(QByteArray body, int status = 200)
    {
        RawHttpServer::Answer answer = RawHttpServer::ok(std::move(body));
        answer.status = status;
        server.set("/updates/releases.json", answer);
    }
    // Runs one check to its end.
    bool check(bool userInitiated)
    {
        // Taken before the call, so a check that ends inside checkForUpdates() is counted as well.
        // Without a build tag an automatic check emits nothing, so waiting for one here would be
        // in vain.
        const int before = finished;
        manager->checkForUpdates(userInitiated);
        return waitFor([&] { return finished > before; });
    }
};

// One row of the table: what is served and stored, then what must hold once the check has ended. A
// null running version leaves the version out of the bundle.
struct FlowCase {
    const char* what;
    int status;
    QByteArray body;
    bool userInitiated;
    QString running;
    std::optional<QString> skipped;
    // Expected:
    bool lastCheckSet;
    // Read after the alert has closed, so an announcement that the alert's answer withdrew counts
    // as false.
    bool available;
    QString latestVersion; // empty: none published
    QString alertTitle;    // empty: no alert
    // An empty text matches any alert, since every string contains the empty one.
    QString alertText;     // part of the informative text
};

TEST(UpdateCheckFlowTest, EndsInTheOutcomeOfTheFeed)
{
    // The newest release is ten days old, which is past the age that brings up the recent-release
    // alert; the rows with a two-day-old release cover that one.
    const QByteArray three = feed({release("v1.5.0", 10, "## Fixes\n- five\n## Download\nlinks"),
                                   release("1.4.1", 20, "four one"), release("1.3.0", 30, "three")});
    const QString upToDate = QStringLiteral("У тебя последняя версия");
    const QString failed = QStringLiteral("Не удалось проверить обновления");
    // The check date tells whether a feed was obtained, not whether the outcome was good. An
    // unusable running version or a feed without a usable version still records it, although the
    // user sees a failure. A 500, an undecodable body and an oversized one leave it unset. The
    // undecodable row is valid JSON whose release lacks the other fields. Rows for automatic
    // checks expect no alert, whatever the outcome.
    const FlowCase cases[] = {
        {"newer release, user",
         200,
         three,
         true,
         "1.4.0",
         {},
         true,
         true,
         "1.5.0",
         "Доступно обновление",
         "ZerbKorvel v1.5.0 — "},
        {"newer release, automatic", 200, three, false, "1.4.0", {}, true, true, "1.5.0", "", ""},
        {"404 is an empty feed", 404, "gone", true, "1.4.0", {}, true, false, "", upToDate, "самая свежая ZerbKorvel."},
        {"500", 500, "oops", true, "1.4.0", {}, false, false, "", failed, "GitHub вернул код 500."},
        {"undecodable",
         200,
         R"([{"tag_name":"v1"}])",
         true,
         "1.4.0",
         {},
         false,
         false,
         "",
         failed,
         "Ошибка проверки обновлений: "},
        {"running version not X.Y.Z",
         200,
         three,
         true,
         "abc",
         {},
         true,
         false,
         "",
         failed,
         "Текущая версия приложения не в формате X.Y.Z."},
        {"no usable release",
         200,
         feed({release("latest", 10), release("v1.2", 10)}),
         true,
         "1.4.0",
         {},
         true,
         false,
         "",
         failed,
         "Не найдено релизов с версией."},
        {"latest not newer", 200, three, true, "1.5.0", {}, true, false, "1.5.0", upToDate, ""},
        // The recent-release alert's close counts as "Подождать", which withdraws the announcement.
        {"two days old, user",
         200,
         feed({release("v1.5.0", 2)}),
         true,
         "1.4.0",
         {},
         true,
         false,
         "1.5.0",
         "Свежий релиз",
         " вышла 2 дн. назад."},
        {"two days old, automatic",
         200,
         feed({release("v1.5.0", 2)}),
         false,
         "1.4.0",
         {},
         true,
         false,
         "1.5.0",
         "",
         ""},
        {"published in the future",
         200,
         feed({release("v1.5.0", -1)}),
         true,
         "1.4.0",
         {},
         true,
         false,
         "1.5.0",
         "Свежий релиз",
         "меньше часа назад"},
        {"skipped, automatic", 200, three, false, "1.4.0", QString("v1.5.0"), true, false, "1.5.0", "", ""},
        {"skipped, user", 200, three, true, "1.4.0", QString("v1.5.0"), true, true, "1.5.0", "Доступно обновление", ""},
        // A tag carrying markup is no version: the release is left out, and its text never
        // reaches an alert.
        {"a newer tag with markup",
         200,
         feed({release("v9.9.9-<a href='file:///etc/passwd'>Нажмите</a>", 10), release("1.3.0", 30)}),
         true,
         "1.4.0",
         {},
         true,
         false,
         "1.3.0",
         upToDate,
         ""},
        // Stopped once it outgrows any feed, instead of read whole.
        {"a feed larger than 4 MB",
         200,
         "[" + QByteArray(5 * 1024 * 1024, ' ') + "]",
         true,
         "1.4.0",
         {},
         false,
         false,
         "",
         failed,
         "Ошибка проверки обновлений: список релизов больше 4 МБ"},
        {"missing running version is 0.0.0",
         200,
         feed({release("0.0.1", 10)}),
         true,
         QString(),
         {},
         true,
         true,
         "0.0.1",
         "Доступно обновление",
         ""},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each row, so that dates, skipped versions and alerts do not carry
        // over.
        Harness h(c.skipped ? QVariantMap{{"updateSkippedVersion", *c.skipped}} : QVariantMap{});
        h.build(c.running);
        h.serve(c.body, c.status);
        // A failure here ends the whole test, so the rows after it do not run.
        ASSERT_TRUE(h.check(c.userInitiated));
        EXPECT_FALSE(h.manager->isChecking());
        EXPECT_EQ(h.manager->lastCheckDate().has_value(), c.lastCheckSet);
        if (c.lastCheckSet) {
            // The scheduler has not been advanced, so the clock still reads exactly baseNow.
            EXPECT_EQ(h.defaults.defaults->date("updateLastCheckDate"), baseNow);
        }
        EXPECT_EQ(h.manager->updateAvailable(), c.available);
        EXPECT_EQ(h.manager->latestReleaseVersion(), c.latestVersion);
        EXPECT_EQ(h.manager->latestRelease().has_value(), !c.latestVersion.isEmpty());
        if (c.alertTitle.isEmpty()) {
            EXPECT_TRUE(h.alerts.shown.isEmpty());
        } else {
            ASSERT_EQ(h.alerts.shown.size(), 1);
            EXPECT_EQ(h.alerts.shown[0].title, c.alertTitle);
            EXPECT_TRUE(h.alerts.shown[0].informativeText.contains(c.alertText))
                << h.alerts.shown[0].informativeText.toStdString();
        }
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::idle());
    }
}

// Starting from 1.4.0, the notes of 1.5.0 and 1.4.1 are joined newest first, although the feed
// lists them out of order. 1.3.0 is older and is left out, 1.4.5 has no body and leaves no gap,
// and the Download section of 1.5.0 is cut.
TEST(UpdateCheckFlowTest, AggregatesTheNotesOfEveryNewerRelease)
{
    Harness h;
    h.build("1.4.0");
    h.serve(feed({release("1.3.0", 30, "three"), release("v1.5.0", 10, "five\n## Download\nlinks"),
                  release("1.4.1", 20, "four one"), release("1.4.5", 15)}));
    ASSERT_TRUE(h.check(false));
    ASSERT_TRUE(h.manager->latestRelease());
    EXPECT_EQ(h.manager->latestRelease()->tagName, "v1.5.0");
    EXPECT_EQ(h.manager->latestRelease()->body, QString("five\n\nfour one"));
    // The request asks for the feed's media type.
    ASSERT_FALSE(h.server.requests().isEmpty());
    EXPECT_EQ(h.server.requests().last().headers.value("accept"), "application/vnd.github+json");
}

// By version alone 1.0.0 is older than 1.5.0 and an update would be announced; the equal build tag
// overrides that comparison.
TEST(UpdateCheckFlowTest, ABuildTagEqualToTheLatestTagIsUpToDate)
{
    Harness h;
    h.build("1.0.0", QStringLiteral("v1.5.0"));
    h.serve(feed({release("v1.5.0", 10)}));
    ASSERT_TRUE(h.check(true));
    EXPECT_FALSE(h.manager->updateAvailable());
    ASSERT_EQ(h.alerts.shown.size(), 1);
    EXPECT_EQ(h.alerts.shown[0].title, "У тебя последняя версия");
}

TEST(UpdateCheckFlowTest, ATransportFailureChangesNothing)
{
    Harness h;
    h.build();
    {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Its number must be read before close(), which
        // resets it.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        // Set up by hand because build() points at the harness's own server. There is no build
        // tag, so only a user check would run, and the clock is not replaced.
        UpdateManager::Environment env;
        env.defaults = h.defaults.defaults.get();
        env.scheduler = &h.scheduler;
        env.alerts = &h.alerts;
        env.bundle = BundleInfo({{"CFBundleShortVersionString", "1.0.0"}});
        env.releasesURL = QUrl(QStringLiteral("http://127.0.0.1:%1/updates/releases.json").arg(probe.serverPort()));
        probe.close();
        h.manager = std::make_unique<UpdateManager>(std::move(env));
        // check() waits on this counter, so a manager made outside build() has to be connected to
        // it again.
        QObject::connect(h.manager.get(), &UpdateManager::checkFinished, [&h] { ++h.finished; });
    }
    ASSERT_TRUE(h.check(true));
    EXPECT_FALSE(h.manager->lastCheckDate());
    ASSERT_EQ(h.alerts.shown.size(), 1);
    EXPECT_TRUE(h.alerts.shown[0].informativeText.startsWith("Ошибка проверки обновлений: "));
    // The network error's own text must follow the prefix; its wording is left open.
    EXPECT_GT(h.alerts.shown[0].informativeText.size(), QString("Ошибка проверки обновлений: ").size());
}

// The harness's plain HTTP address on the local machine is fetched in the other tests, so it is
// the remote host without HTTPS that is refused here.
TEST(UpdateCheckFlowTest, AFeedAddressThatIsNotHttpsIsNotFetched)
{
    Harness h;
    UpdateManager::Environment env;
    env.defaults = h.defaults.defaults.get();
    env.scheduler = &h.scheduler;
    env.alerts = &h.alerts;
    env.releasesURL = QUrl("http://updates.example.com/updates/releases.json");
    UpdateManager manager(std::move(env));
    QSignalSpy finished(&manager, &UpdateManager::checkFinished);
    manager.checkForUpdates(true);
    // No event loop runs between the call and this line: the refusal must finish the check before
    // checkForUpdates() returns.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(manager.isChecking());
    ASSERT_EQ(h.alerts.shown.size(), 1);
    EXPECT_TRUE(h.alerts.shown[0].informativeText.startsWith("Ошибка проверки обновлений: "));
}

TEST(UpdateCheckFlowTest, WithoutABuildTagOnlyTheUserChecks)
{
    Harness h;
    h.build("1.4.0", std::nullopt);
    h.serve(feed({release("v1.5.0", 10)}));
    QSignalSpy checking(h.manager.get(), &UpdateManager::isCheckingChanged);
    h.manager->checkForUpdates(false);
    EXPECT_FALSE(h.manager->isChecking());
    EXPECT_TRUE(checking.isEmpty());
    // Gives a request that was wrongly sent time to reach the server, otherwise the zero below
    // would prove nothing.
    spinFor(50);
    EXPECT_EQ(h.server.requests().size(), 0);
    EXPECT_FALSE(h.manager->lastCheckDate());
    ASSERT_TRUE(h.check(true));
    EXPECT_EQ(h.server.requests().size(), 1);
    EXPECT_TRUE(h.manager->updateAvailable());
}

TEST(UpdateCheckFlowTest, OverlappingChecksKeepCheckingUntilTheLastEnds)
{
    Harness h;
    h.build();
    // The answer goes out in small pieces with pauses, so the first check is still running when
    // the second one starts.
    RawHttpServer::Answer slow = RawHttpServer::ok(feed({release("v1.5.0", 10)}));
    slow.dripBytes = 40;
    slow.dripMs = 20;
    h.server.set("/updates/releases.json", slow);
    // What the flag says as each check ends, seen as it ends: both replies may well
    // complete within one pass of the event loop.
    QList<bool> checkingAtFinish;
    QObject::connect(h.manager.get(), &UpdateManager::checkFinished,
                     [&] { checkingAtFinish.append(h.manager->isChecking()); });
    QSignalSpy checking(h.manager.get(), &UpdateManager::isCheckingChanged);
    h.manager->checkForUpdates(false);
    spinFor(30);
    ASSERT_EQ(h.finished, 0) << "the drip keeps the first check running";
    // The second check is neither refused nor merged into the first: each ends with its own
    // checkFinished.
    h.manager->checkForUpdates(true);
    ASSERT_TRUE(waitFor([&] { return h.finished == 2; }));
    EXPECT_EQ(checkingAtFinish, QList<bool>({true, false})) << "checking until the last check ends";
    ASSERT_EQ(checking.size(), 2) << "one rise and one fall";
    EXPECT_TRUE(checking[0][0].toBool());
    EXPECT_FALSE(checking[1][0].toBool());
    EXPECT_FALSE(h.manager->isChecking());
}

// ----- Schedule

TEST(UpdateScheduleTest, ChecksFiveSecondsAfterStartThenHourlyOnceAWeek)
{
    Harness h;
    h.build();
    h.serve(feed({release("v1.5.0", 10)}));
    h.manager->startPeriodicChecks();
    // One millisecond short of the first check, to pin the delay from below.
    h.scheduler.advance(4999);
    spinFor(30);
    EXPECT_EQ(h.server.requests().size(), 0);
    h.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return h.finished == 1; }));
    // The date comes from the clock at the moment of the check, five seconds after baseNow.
    EXPECT_EQ(h.manager->lastCheckDate(), baseNow.addSecs(5));

    // Hourly firings within the week read nothing.
    h.scheduler.advance(3600 * 1000 * 3);
    spinFor(30);
    EXPECT_EQ(h.server.requests().size(), 1);
    EXPECT_EQ(h.scheduler.pendingCount(), 1) << "one hourly chain";
}

TEST(UpdateScheduleTest, AStoredDateMustBeMoreThanSevenDaysOld)
{
    // The first age comes to exactly 604800 seconds, seven days, and is not yet due; one second
    // more is. This pins the comparison as strict.
    for (const qint64 ageSeconds : {qint64(604800 + 3600 - 3600), qint64(604800 + 1)}) {
        SCOPED_TRACE(ageSeconds);
        // Stored so that the first hourly firing (at +3600 s) sees exactly this age.
        Harness h({{"updateLastCheckDate", baseNow.addSecs(3600 - ageSeconds)}});
        h.build();
        h.serve(feed({release("v1.5.0", 10)}));
        h.manager->startPeriodicChecks();
        // The early check at five seconds sees an age 3595 seconds smaller, for example 601205
        // instead of 604800, so it must not fetch in either case.
        h.scheduler.advance(5000);
        spinFor(20);
        EXPECT_EQ(h.server.requests().size(), 0);
        // Brings the total to exactly 3600 seconds: the hourly timer counts from the start, not
        // from the early check.
        h.scheduler.advance(3600 * 1000 - 5000);
        const bool due = ageSeconds > 604800;
        if (due)
            ASSERT_TRUE(waitFor([&] { return h.finished == 1; }));
        else
            spinFor(30);
        EXPECT_EQ(h.server.requests().size(), due ? 1 : 0);
    }
}

TEST(UpdateScheduleTest, SwitchedOffNothingRunsByItself)
{
    // No check date is stored, so a check would be due at once; the switch alone holds it back.
    // Two hours cover the early check and the hourly firings.
    Harness h({{"updateAutoCheckEnabled", false}});
    h.build();
    h.serve(feed({release("v1.5.0", 10)}));
    EXPECT_FALSE(h.manager->autoCheckEnabled());
    h.manager->startPeriodicChecks();
    h.scheduler.advance(3600 * 1000 * 2);
    spinFor(30);
    EXPECT_EQ(h.server.requests().size(), 0);
    ASSERT_TRUE(h.check(true));
    EXPECT_EQ(h.server.requests().size(), 1);
}

TEST(UpdateScheduleTest, ASecondStartReplacesTheHourlyTimer)
{
    // Automatic checks are off so that the timers run without starting any request.
    Harness h({{"updateAutoCheckEnabled", false}});
    h.build();
    h.manager->startPeriodicChecks();
    h.manager->startPeriodicChecks();
    // Each start queues its own early check; only the hourly timer is replaced by a second start.
    EXPECT_EQ(h.manager->scheduledEarlyChecks(), 2);
    h.scheduler.advance(5000);
    EXPECT_EQ(h.scheduler.pendingCount(), 2) << "both hourly timers are still queued";
    h.scheduler.advance(3600 * 1000);
    EXPECT_EQ(h.scheduler.pendingCount(), 1) << "the replaced one did not schedule again";
}

// ----- Settings and bookkeeping

TEST(UpdateSettingsTest, AutoCheckReadsTrueUnlessABooleanSaysOtherwise)
{
    // An invalid QVariant stands for a missing key. The string "no" is not a boolean, so it does
    // not switch the checks off.
    for (const auto& [stored, expected] : std::vector<std::pair<QVariant, bool>>{
             {QVariant(), true}, {QVariant(false), false}, {QVariant(true), true}, {QVariant("no"), true}}) {
        SCOPED_TRACE(stored.toString().toStdString());
        Harness h(stored.isValid() ? QVariantMap{{"updateAutoCheckEnabled", stored}} : QVariantMap{});
        h.build();
        EXPECT_EQ(h.manager->autoCheckEnabled(), expected);
    }
    Harness h;
    h.build();
    h.manager->setAutoCheckEnabled(false);
    h.build();
    EXPECT_FALSE(h.manager->autoCheckEnabled()) << "a new manager reads the stored switch";
    EXPECT_EQ(h.defaults.storage->stored.value("updateAutoCheckEnabled"), QVariant(false));
}

TEST(UpdateSettingsTest, AStoredCheckDateIsLoadedAndAMistypedOneIsNot)
{
    Harness dated({{"updateLastCheckDate", baseNow}});
    dated.build();
    EXPECT_EQ(dated.manager->lastCheckDate(), baseNow);
    // A value of the wrong type reads as no date at all, just as if no check had been made.
    Harness mistyped({{"updateLastCheckDate", "yesterday"}});
    mistyped.build();
    EXPECT_FALSE(mistyped.manager->lastCheckDate());
}

TEST(UpdateReminderTest, RemindsOncePerDayPerVersion)
{
    Harness h;
    h.build();
    EXPECT_FALSE(h.manager->shouldShowPostTranscriptionReminder()) << "nothing known";
    h.serve(feed({release("v1.5.0", 10)}));
    // An automatic check, so the update becomes known without an alert that would need an answer.
    ASSERT_TRUE(h.check(false));
    ASSERT_TRUE(h.manager->updateAvailable());
    EXPECT_TRUE(h.manager->shouldShowPostTranscriptionReminder());
    h.manager->markPostTranscriptionReminderShown();
    EXPECT_EQ(h.defaults.storage->stored.value("updateLastPostTranscriptionReminderVersion"), "v1.5.0");
    EXPECT_FALSE(h.manager->shouldShowPostTranscriptionReminder());
    // The day must be exceeded: at 86400 seconds the reminder is still silent, at 86401 it is due
    // again.
    h.scheduler.advance(86400 * 1000);
    EXPECT_FALSE(h.manager->shouldShowPostTranscriptionReminder()) << "exactly one day";
    h.scheduler.advance(1000);
    EXPECT_TRUE(h.manager->shouldShowPostTranscriptionReminder());

    // A different latest tag is due at once.
    h.manager->markPostTranscriptionReminderShown();
    h.serve(feed({release("v1.6.0", 10)}));
    // The clock has not moved since the reminder for v1.5.0 was marked as shown, so only the
    // changed tag can make it due.
    ASSERT_TRUE(h.check(false));
    EXPECT_TRUE(h.manager->shouldShowPostTranscriptionReminder());

    // Skipped: never.
    h.alerts.answers = {3};
    h.manager->showUpdateAlert();
    EXPECT_EQ(h.defaults.storage->stored.value("updateSkippedVersion"), "v1.6.0");
    EXPECT_FALSE(h.manager->updateAvailable());
    EXPECT_FALSE(h.manager->latestRelease());
    EXPECT_FALSE(h.manager->shouldShowPostTranscriptionReminder());
}

// ----- Alerts

TEST(UpdateAlertsTest, TheUpdateAlertsButtonsDoWhatTheySay)
{
    Harness h;
    h.build();
    h.serve(feed({release("v1.5.0", 10, "**Bold** news")}));
    ASSERT_TRUE(h.check(false));

    // "Что нового" shows the notes and comes back, as often as asked; "Позже" then
    // silences the reminder for the day but leaves the update announced.
    h.alerts.answers = {1, 0, 1, 0, 2};
    h.manager->showUpdateAlert();
    ASSERT_EQ(h.alerts.shown.size(), 5);
    const QStringList updateButtons{"Установить", "Что нового", "Позже", "Пропустить эту версию"};
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(h.alerts.shown[i].title, "Доступно обновление");
        EXPECT_EQ(h.alerts.shown[i].buttons, updateButtons);
    }
    for (int i : {1, 3}) {
        EXPECT_EQ(h.alerts.shown[i].title, "Что нового в ZerbKorvel v1.5.0");
        EXPECT_EQ(h.alerts.shown[i].informativeText, "Изменения из релиза GitHub.");
        EXPECT_EQ(h.alerts.shown[i].buttons, (QStringList{"Окей", "Открыть на GitHub"}));
        // The notes reach the alert with their Markdown intact.
        EXPECT_EQ(h.alerts.shown[i].notes, QString("**Bold** news"));
    }
    EXPECT_TRUE(h.manager->updateAvailable());
    EXPECT_FALSE(h.manager->shouldShowPostTranscriptionReminder());

    // "Открыть на GitHub" hands the page to the desktop.
    h.alerts.answers = {1};
    h.manager->showReleaseNotes();
    EXPECT_EQ(h.alerts.opened, (QList<QUrl>{QUrl("https://zerbkorvel.app/r/v1.5.0")}));
}

TEST(UpdateAlertsTest, NotesWithoutAWebPageOfferOnlyOkay)
{
    Harness h;
    h.build();
    QByteArray odd = release("v1.5.0", 10);
    // Swaps the page address for one that is not a web page and leaves the rest of the release
    // valid.
    odd.replace("https://zerbkorvel.app/r/v1.5.0", "javascript:alert(1)");
    h.serve(feed({odd}));
    ASSERT_TRUE(h.check(false));
    // Chooses the second button although only one is offered, so even that answer must not open
    // the address.
    h.alerts.answers = {1};
    h.manager->showReleaseNotes();
    ASSERT_EQ(h.alerts.shown.size(), 1);
    EXPECT_EQ(h.alerts.shown[0].buttons, QStringList{"Окей"});
    EXPECT_EQ(h.alerts.shown[0].notes, QString("Для этой версии не опубликовано подробных заметок."));
    EXPECT_TRUE(h.alerts.opened.isEmpty());
    // A release without an archive of ours opens its page only when that is a web page.
    h.manager->downloadAndInstall(*h.manager->latestRelease());
    EXPECT_TRUE(h.alerts.opened.isEmpty());
    EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::idle());
}

// The offer names the release's date in the locale's medium form, which in Russian ends
// in "г.": the sentence's own period is not added after it.
TEST(UpdateAlertsTest, TheOfferEndsItsDateWithOnePeriod)
{
    // ICU's default locale belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("ru_RU"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    Harness h;
    h.build();
    h.serve(feed({release("v1.5.0", 10)}));
    h.alerts.answers = {2};
    const bool checked = h.check(true);
    // Restored before the assertions: a failing ASSERT returns at once and would leave the Russian
    // locale in place. For the same reason the result of the check is kept in a variable.
    icu::Locale::setDefault(saved, status);
    ASSERT_TRUE(checked);
    ASSERT_EQ(h.alerts.shown.size(), 1);
    const QString text = h.alerts.shown[0].informativeText;
    EXPECT_TRUE(text.contains(QStringLiteral("г.\n\nСкачать и установить сейчас?"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".."))) << text.toStdString();
}

TEST(UpdateAlertsTest, TheRecentReleaseAlertTellsTheAge)
{
    // Ages are rounded down: 0.02 days is about 29 minutes, 0.99 days is 23.76 hours and reads as
    // 23, and 2.5 days reads as 2. Days take over from hours at exactly 1.0.
    const std::pair<double, const char*> ages[] = {{0.02, "меньше часа назад"},
                                                   {0.5, "12 ч. назад"},
                                                   {0.99, "23 ч. назад"},
                                                   {1.0, "1 дн. назад"},
                                                   {2.5, "2 дн. назад"}};
    for (const auto& [days, text] : ages) {
        SCOPED_TRACE(text);
        Harness h;
        h.build();
        h.serve(feed({release("v1.5.0", days)}));
        h.alerts.answers = {2};
        bool announcedDuringAlert = false;
        // Looks at the flag while the alert is up. The update is announced at that point and
        // withdrawn only by the answer, so reading the flag after the check would miss it.
        h.alerts.onShow = [&](const UpdateAlert&) { announcedDuringAlert = h.manager->updateAvailable(); };
        ASSERT_TRUE(h.check(true));
        EXPECT_TRUE(announcedDuringAlert) << "a user check announces a recent release";
        ASSERT_EQ(h.alerts.shown.size(), 1);
        EXPECT_EQ(h.alerts.shown[0].informativeText,
                  QString("ZerbKorvel v1.5.0 вышла ") + text +
                      ". Совсем недавно — можно поставить сейчас или подождать пару дней для стабильности."
                      "\n\nУстановить?");
        EXPECT_EQ(h.alerts.shown[0].buttons, (QStringList{"Установить сейчас", "Что нового", "Подождать"}));
        // "Подождать": not announced, not reminded today.
        EXPECT_FALSE(h.manager->updateAvailable());
        EXPECT_EQ(h.defaults.storage->stored.value("updateLastPostTranscriptionReminderVersion"), "v1.5.0");
    }
}

} // namespace
