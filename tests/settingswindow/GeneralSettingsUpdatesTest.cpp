// The General settings page's updates card: the release banner following the updater,
// the download's progress and cancel, the what's-new alert, the automatic check and the
// manual check's spinner.
#include "GeneralSettingsPageTest.h"
#include "ui/ActivitySpinner.h"
#include "updates/UpdateManagerTestAccess.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

TEST(GeneralSettingsUpdates, HeadlineAndPercentage)
{
    // Without a version the headline falls back to a general sentence; with one it names the
    // version.
    EXPECT_EQ(GeneralSettingsView::releaseHeadline(QString()),
              QStringLiteral("Доступна новая версия ") + AppName::displayName() + QStringLiteral("!"));
    EXPECT_EQ(GeneralSettingsView::releaseHeadline(QStringLiteral("1.4.0")),
              AppName::displayName() + QStringLiteral(" v1.4.0 is available!"));
    // The percentage is cut, not rounded: 0.426 is 42.6 and shows 42%, and 0.999 shows 99%, so
    // 100% doesn't appear before the download is complete.
    EXPECT_EQ(GeneralSettingsView::downloadPercentText(0.426), QStringLiteral("42%"));
    EXPECT_EQ(GeneralSettingsView::downloadPercentText(0.999), QStringLiteral("99%"));
    EXPECT_EQ(GeneralSettingsView::downloadPercentText(1.0), QStringLiteral("100%"));
}

// Walks one page through the updater's states in order, each step building on the one before. The
// state is set directly through the test access, and settle() lets the page catch up before its
// widgets are read.
TEST_F(PageTest, ReleaseBannerFollowsTheUpdaterStatus)
{
    using Access = UpdateManagerTestAccess;
    open();
    auto* banner = find("releaseBanner");
    auto* check = find<QPushButton>("checkForUpdatesButton");
    // Looks the label up anew on each call, so no pointer is kept across redraws of the banner. A
    // missing label gives an empty text instead of a crash.
    auto bannerText = [&] {
        QLabel* text = banner->findChild<QLabel*>("releaseBannerText");
        return text ? text->text() : QString();
    };
    EXPECT_TRUE(banner->isHidden());
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(find("lastCheckDate")->isHidden()) << "no check yet: the button alone";

    // The status is set before any update is marked available, to show that the banner depends on
    // the availability and the button on the status.
    Access::setUpdateStatus(fixture.updates, UpdateStatus::downloading());
    settle();
    EXPECT_TRUE(banner->isHidden()) << "no update known: no banner, even while downloading";
    EXPECT_FALSE(check->isEnabled());

    Access::setUpdateAvailable(fixture.updates, true);
    // An empty progress means that the size of the download isn't known yet.
    Access::setDownloadProgress(fixture.updates, std::nullopt);
    settle();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(bannerText(), QStringLiteral("Загружаю обновление…"));
    ASSERT_TRUE(banner->findChild<QLabel*>("downloadPercent"));
    EXPECT_TRUE(banner->findChild<QLabel*>("downloadPercent")->isHidden()) << "indeterminate: no percentage";
    Access::setDownloadProgress(fixture.updates, 0.426);
    settle();
    EXPECT_FALSE(banner->findChild<QLabel*>("downloadPercent")->isHidden());
    EXPECT_EQ(banner->findChild<QLabel*>("downloadPercent")->text(), QStringLiteral("42%"));

    Access::setUpdateStatus(fixture.updates, UpdateStatus::installing());
    settle();
    EXPECT_EQ(bannerText(), QStringLiteral("Устанавливаю обновление…"));
    Access::setUpdateStatus(fixture.updates, UpdateStatus::readyToRelaunch());
    settle();
    EXPECT_EQ(bannerText(), QStringLiteral("Перезапускаю…"));

    // The message contains markup on purpose. A QLabel detects rich text by default and would show
    // this in bold, so the label must be set to plain text for the message to appear literally.
    Access::setUpdateStatus(fixture.updates, UpdateStatus::error(QStringLiteral("<b>disk full</b>")));
    settle();
    EXPECT_EQ(bannerText(), QStringLiteral("<b>disk full</b>"));
    EXPECT_EQ(banner->findChild<QLabel*>("releaseBannerText")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(check->isEnabled()) << "an error disables the manual check";
    // Retry has no stored release to download at this point, so the click clears the error and
    // leaves the updater idle.
    banner->findChild<QPushButton*>("retryUpdateButton")->click();
    settle();
    EXPECT_EQ(fixture.updates.updateStatus(), UpdateStatus::idle()) << "no release known: Retry only resets";

    // A version without a release object: the headline can already name 1.4.0, but there is
    // nothing to install, which the click on Update Now below relies on.
    Access::setLatest(fixture.updates, std::nullopt, QStringLiteral("1.4.0"));
    settle();
    EXPECT_EQ(bannerText(), AppName::displayName() + QStringLiteral(" v1.4.0 is available!"));
    EXPECT_TRUE(check->isEnabled());
    banner->findChild<QPushButton*>("updateNowButton")->click();
    settle();
    EXPECT_EQ(fixture.updates.updateStatus(), UpdateStatus::idle()) << "no release: Update Now does nothing";
}

// Progress arrives many times a second during a download: the banner's buttons stay the
// same widgets, so a press on "Отмена" that spans progress steps still clicks it.
TEST_F(PageTest, CancelStaysClickableWhileProgressArrives)
{
    using Access = UpdateManagerTestAccess;
    open();
    Access::setUpdateAvailable(fixture.updates, true);
    Access::setUpdateStatus(fixture.updates, UpdateStatus::downloading());
    Access::setDownloadProgress(fixture.updates, 0.1);
    settle();
    // A QPointer turns null when its widget is deleted, which is how the test notices a rebuilt
    // button.
    QPointer<QPushButton> cancel = find<QPushButton>("cancelDownloadButton");
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(cancel->isVisible());
    // Press and release are sent separately, with progress steps between them. Qt emits a click
    // only if the button that took the press also gets the release, so replacing the widget in
    // between would lose the click.
    QTest::mousePress(cancel, Qt::LeftButton, {}, cancel->rect().center());
    // Each step is followed by settle(), so the page has the chance to redraw while the button is
    // held down.
    for (double progress : {0.2, 0.3, 0.4}) {
        Access::setDownloadProgress(fixture.updates, progress);
        settle();
    }
    EXPECT_EQ(find<QLabel>("downloadPercent")->text(), QStringLiteral("40%"));
    ASSERT_TRUE(cancel) << "the button under the press was rebuilt";
    QTest::mouseRelease(cancel, Qt::LeftButton, {}, cancel->rect().center());
    settle();
    EXPECT_EQ(fixture.updates.updateStatus(), UpdateStatus::idle()) << "the press cancelled the download";
    // Cancelling clears the progress along with the status, so a later download doesn't start from
    // the old 40%.
    EXPECT_FALSE(fixture.updates.downloadProgress().has_value());
}

// "What's New" opens a modal alert; a change of the updater while it is up must neither
// delete the button that opened it nor run the alert inside the button's click.
TEST_F(PageTest, WhatsNewAlertSurvivesAStateChangeWhileItIsUp)
{
    using Access = UpdateManagerTestAccess;
    open();
    // A full release is needed here, unlike in the banner test, because the alert is about its
    // notes.
    GitHubRelease release;
    release.tagName = QStringLiteral("v1.4.0");
    release.body = QStringLiteral("Notes");
    release.htmlUrl = QStringLiteral("https://github.example/r/1.4.0");
    Access::setLatest(fixture.updates, release, QStringLiteral("1.4.0"));
    Access::setUpdateAvailable(fixture.updates, true);
    settle();
    // Held as a QPointer so that the check after the alert can tell a living button from a deleted
    // one.
    QPointer<QPushButton> whatsNew = find<QPushButton>("whatsNewButton");
    ASSERT_TRUE(whatsNew);
    bool insideClick = false;
    QObject::connect(whatsNew, &QPushButton::clicked, whatsNew, [&] { insideClick = true; });
    bool alertRanInsideClick = false;
    fixture.alerts.onShow = [&](const UpdateAlert&) {
        alertRanInsideClick = insideClick;
        // The alert's own loop runs the page's redraws meanwhile.
        Access::setUpdateStatus(fixture.updates, UpdateStatus::error(QStringLiteral("x")));
        settle();
    };
    whatsNew->click();
    insideClick = false;
    // The alert is looked for after the event loop has had a turn, not straight after click().
    settle();
    // Must be an assertion, because the next line reads the first entry.
    ASSERT_EQ(fixture.alerts.shown.size(), 1);
    EXPECT_TRUE(fixture.alerts.shown[0].title.startsWith(QStringLiteral("Что нового в ")));
    EXPECT_FALSE(alertRanInsideClick) << "the alert ran inside the click handler";
    EXPECT_TRUE(whatsNew) << "the button was deleted while its alert was up";
    // The retry button proves that the page did redraw for the error set during the alert. Without
    // this check, the button above could have survived merely because nothing was redrawn.
    EXPECT_TRUE(find<QPushButton>("retryUpdateButton")->isVisible());
}

TEST_F(PageTest, AutomaticCheckToggleStoresTheChoice)
{
    open();
    auto* toggle = find<QCheckBox>("autoCheckToggle");
    // The starting value is read, not assumed, so the test holds whether the automatic check is on
    // or off by default.
    const bool before = fixture.updates.autoCheckEnabled();
    EXPECT_EQ(toggle->isChecked(), before);
    toggle->click();
    settle();
    // Both the stored setting and the box are checked, since the box alone would flip even if
    // nothing were saved.
    EXPECT_EQ(fixture.updates.autoCheckEnabled(), !before);
    EXPECT_EQ(toggle->isChecked(), !before);
}

// While a check runs the button shows a turning spinner before "Проверяю…" and is
// disabled; afterwards the spinner goes and "Проверено: " shows the abbreviated date.
TEST_F(PageTest, CheckButtonSpinsWhileAManualCheckRuns)
{
    // Listening without a port lets the system choose a free one, which goes into the address
    // below. Qt accepts the connection while the event loop runs, but nobody answers, so the check
    // stays pending for as long as the test needs.
    QTcpServer silent; // takes the request and never answers while the test looks
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ScriptedUpdateAlerts alerts;
    // A separate updater that shares the fixture's defaults and scheduler but has its own alerts
    // and its own address for the release list.
    UpdateManager::Environment env{fixture.defaults.defaults.get(), &fixture.scheduler, &alerts};
    env.releasesURL = QUrl(QStringLiteral("http://127.0.0.1:%1/releases.json").arg(silent.serverPort()));
    UpdateManager updates(env);
    // The page is built by hand because open() would pass the fixture's environment unchanged, and
    // with it the fixture's updater.
    state = &fixture.make();
    SettingsWindowEnvironment environment = fixture.environment();
    environment.updates = &updates;
    page = std::make_unique<GeneralSettingsView>(*state, environment);
    page->resize(820, 900);
    page->show();
    settle();

    auto* check = find<QPushButton>("checkForUpdatesButton");
    auto* spinner = check->findChild<ActivitySpinner*>();
    ASSERT_TRUE(spinner);
    // isVisibleTo() asks whether the spinner would be visible if the button were, so the result
    // doesn't depend on the window being on screen.
    EXPECT_FALSE(spinner->isVisibleTo(check));
    check->click();
    // The page is inspected only after the updater reports a running check; the click need not
    // have started it by the time it returns.
    ASSERT_TRUE(waitFor([&] { return updates.isChecking(); }));
    settle();
    EXPECT_EQ(check->text(), QStringLiteral("Проверяю…"));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(spinner->isVisibleTo(check));
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_TRUE(check->rect().contains(spinner->geometry())) << "the spinner sits inside the button";
    // The text is taken as centred, so it begins at half of the width it leaves free: a 300 px
    // button with 120 px of text would have it start at 90. The spinner's left edge must lie
    // before that point.
    const int textLeft = (check->width() - check->fontMetrics().horizontalAdvance(check->text())) / 2;
    EXPECT_LT(spinner->geometry().left(), textLeft) << "before the text";

    // The server hangs up: the check ends (its failure is the updater's alert).
    for (QTcpSocket* socket : silent.findChildren<QTcpSocket*>())
        socket->abort();
    // The connections, which Qt creates as children of the server, are aborted first so that the
    // pending request fails. Closing the server then means that another attempt would be refused
    // and not left hanging.
    silent.close();
    // The failure reaches the updater through the event loop, so the end of the check is waited
    // for, up to ten seconds.
    ASSERT_TRUE(waitFor([&] { return !updates.isChecking(); }, 10000));
    settle();
    EXPECT_FALSE(spinner->isVisibleTo(check));
    EXPECT_FALSE(spinner->isSpinning()) << "a hidden spinner does not turn";
    EXPECT_EQ(check->text(), QStringLiteral("Проверить обновления сейчас"));
}

} // namespace
