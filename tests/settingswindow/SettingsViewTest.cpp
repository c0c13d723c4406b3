/*
 * Checks how the settings window moves between its pages and how those pages look once drawn.
 * Apart from the card test, the tests build an AppState through the fixture and put a page, a view
 * or a whole window on it. The selected tab lives in that state: a click on a sidebar row changes
 * it there, and a change made directly on the state moves the window as well. The bundle has to be
 * set before environment() is called for a view, because it decides whether the debug row exists.
 * The last two tests save pictures of the tabs and examine their pixels and layout.
 */
#include "settingswindow/SettingsView.h"
#include "overlay/RecordingOverlayManager.h"
#include "settingswindow/DebugSettingsView.h"
#include "settingswindow/GeneralSettingsView.h"
#include "settingswindow/PromptsSettingsView.h"
#include "settingswindow/SettingsCard.h"
#include "settingswindow/SettingsWindow.h"
#include "settingswindow/VoiceMacrosSettingsView.h"

#include "SettingsWindowFixture.h"
#include "history/PipelineHistoryStore.h"
#include "platform/LoginItemService.h"
#include "support/AppLook.h"
#include "support/EventLoopWait.h"
#include "support/LayoutCheck.h"
#include "updates/UpdateManagerTestAccess.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The name with "Dev" in it is what sets this bundle apart from the release one used below, whose
// name is plain "ZerbKorvel".
BundleInfo devBundle()
{
    return BundleInfo(QVariantMap{{"CFBundleName", "ZerbKorvel Dev"}, {"CFBundleShortVersionString", "1.4.2"}});
}

// Keeps the order of the sidebar, so a comparison with a list checks the order of the rows along
// with their captions.
QStringList rowTitles(const SettingsView& view)
{
    QStringList titles;
    for (const QAbstractButton* row : view.sidebarRows())
        titles << row->text();
    return titles;
}

TEST(SettingsView, SidebarListsDebugOnlyInTheDevelopmentBuild)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    fixture.bundle = BundleInfo(QVariantMap{{"CFBundleName", "ZerbKorvel"}});
    SettingsView release(state, fixture.environment());
    EXPECT_EQ(rowTitles(release), (QStringList{"General", "Prompts", "Voice Macros", "Журнал запусков"}));
    // Only the bundle changes between the two views; the state is the same object. The extra row
    // therefore comes from the environment handed to the second view.
    fixture.bundle = devBundle();
    SettingsView dev(state, fixture.environment());
    EXPECT_EQ(rowTitles(dev), (QStringList{"General", "Prompts", "Voice Macros", "Журнал запусков", "Отладка"}));
}

TEST(SettingsView, NoSelectionShowsGeneralWithNoRowMarked)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    state.setSelectedSettingsTab(std::nullopt);
    SettingsView view(state, fixture.environment());
    // The fallback concerns the page alone. The selection stays empty, which is why no row may be
    // marked, not even the one for General.
    EXPECT_EQ(view.shownTab(), SettingsTab::general);
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(view.page()));
    for (const QAbstractButton* row : view.sidebarRows())
        EXPECT_FALSE(row->property("selected").toBool()) << row->text().toStdString();
}

TEST(SettingsView, RowsSwitchPagesAndTheSelectedRowKeepsItsPage)
{
    SettingsWindowFixture fixture;
    fixture.bundle = devBundle();
    AppState& state = fixture.make();
    // Stored before the window is built. It differs from the draft typed below, so the field's
    // text tells a kept page from a new one.
    state.setApiKey(QStringLiteral("sk-stored"));
    SettingsWindow window(state, fixture.environment());
    window.show();
    SettingsView& view = *window.view();
    // Finds a row by its object name, "macros" giving "sidebarRow_macros". The result is null for
    // a row that does not exist, so the click on "debug" relies on the development bundle set
    // above.
    auto row = [&](const char* raw) {
        return window.findChild<QAbstractButton*>(QStringLiteral("sidebarRow_") + QString::fromLatin1(raw));
    };
    ASSERT_TRUE(row("general")->property("selected").toBool());
    QWidget* general = view.page();
    // The draft stays in the field and must not reach the state: the new General page at the end
    // shows "sk-stored" again.
    general->findChild<QLineEdit*>("apiKeyField")->setText(QStringLiteral("draft"));
    row("general")->click();
    EXPECT_EQ(view.page(), general) << "the same tab keeps the page and its drafts";
    EXPECT_EQ(general->findChild<QLineEdit*>("apiKeyField")->text(), QStringLiteral("draft"));

    // From this click on general is no longer the shown page, and the pointer must not be used
    // again.
    row("prompts")->click();
    EXPECT_EQ(state.selectedSettingsTab(), SettingsTab::prompts);
    EXPECT_EQ(view.shownTab(), SettingsTab::prompts);
    EXPECT_TRUE(qobject_cast<PromptsSettingsView*>(view.page()));
    EXPECT_TRUE(row("prompts")->property("selected").toBool());
    EXPECT_FALSE(row("general")->property("selected").toBool());

    row("macros")->click();
    EXPECT_TRUE(qobject_cast<VoiceMacrosSettingsView*>(view.page()));
    row("debug")->click();
    EXPECT_TRUE(qobject_cast<DebugSettingsView*>(view.page()));

    // Set from elsewhere: the window follows, and a General page shown again starts afresh.
    state.setSelectedSettingsTab(SettingsTab::general);
    // The page is fetched anew, because returning to a tab builds another widget instead of
    // bringing back the earlier one.
    auto* fresh = qobject_cast<GeneralSettingsView*>(view.page());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->findChild<QLineEdit*>("apiKeyField")->text(), QStringLiteral("sk-stored"));
}

TEST(SettingsView, SidebarKeepsItsWidth)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    for (const int width : {760, 1200}) {
        window.resize(width, 600);
        window.show();
        settle();
        EXPECT_EQ(window.view()->sidebar()->width(), SettingsView::sidebarWidth);
        // Any extra width has to go to the page. The 10 pixels leave room for a border or
        // separator: at 760 the page must be wider than 750 less the sidebar.
        EXPECT_GT(window.view()->page()->width(), width - SettingsView::sidebarWidth - 10);
    }
}

TEST(DebugSettingsView, ButtonsDriveTheOverlayPreview)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    DebugSettingsView page(state);
    QPushButton* overlay = page.overlayButton();
    EXPECT_EQ(overlay->text(), QStringLiteral("Отладка Overlay"));
    overlay->click();
    // The active flag and the caption change during the click itself, so they can be checked
    // before the event loop runs.
    EXPECT_TRUE(state.timedOverlays().isDebugOverlayActive());
    EXPECT_EQ(overlay->text(), QStringLiteral("Stop Отладка Overlay"));
    settle(); // the overlay applies its changes from the event loop
    EXPECT_EQ(state.overlayManager().phase(), RecordingOverlayManager::Phase::recording);
    overlay->click();
    EXPECT_EQ(overlay->text(), QStringLiteral("Отладка Overlay"));
    settle();
    EXPECT_FALSE(state.overlayManager().isVisible());

    overlay->click();
    // There is deliberately no settle() after the click above: the preview's start is still
    // pending when the update state is requested, and the update state has to win once the loop
    // runs.
    page.updateOverlayButton()->click();
    EXPECT_FALSE(state.timedOverlays().isDebugOverlayActive()) << "showing the update state stops the preview";
    EXPECT_EQ(overlay->text(), QStringLiteral("Отладка Overlay"));
    settle();
    EXPECT_EQ(state.overlayManager().phase(), RecordingOverlayManager::Phase::updateAvailable);
    EXPECT_EQ(state.overlayManager().updateVersion(), QStringLiteral("9.9.9"));

    page.reminderToggle()->click();
    EXPECT_TRUE(state.timedOverlays().debugShowsUpdateReminderAfterDictation());
}

TEST(SettingsCard, ContentStaysLeadingWhileTheCardSpansItsWidth)
{
    auto* content = new QLabel(QStringLiteral("narrow"));
    // With a fixed policy the label keeps the size of its text, so the test can tell whether the
    // card places it at the left or stretches it.
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QWidget host;
    // The card is a child of the host and is deleted with it, so nothing here frees it.
    auto* card = new SettingsCard(QStringLiteral("Title"), QStringLiteral("gearshape"), content, &host);
    host.resize(600, 200);
    // The host has no layout, so the card does not follow its size and has to be resized by hand.
    card->resize(600, 200);
    host.show();
    settle();
    EXPECT_EQ(card->width(), 600);
    EXPECT_EQ(content->x(), 16);
    EXPECT_LT(content->width(), 300);

    // Half past eleven in the evening tells local time from UTC in zones behind it: five hours
    // behind, the same moment is already 04:30 on 5 March in UTC. The formatter has to give the
    // local day.
    const QDateTime date(QDate(2026, 3, 4), QTime(23, 30), Qt::LocalTime);
    EXPECT_EQ(Iso8601DayFormatter::shared().string(date), QStringLiteral("2026-03-04"));
    EXPECT_EQ(&Iso8601DayFormatter::shared(), &Iso8601DayFormatter::shared());
}

// Colours that appear in a region, to tell a drawn area from an empty one.
int distinctColours(const QImage& image, const QRect& region)
{
    // Samples every second pixel in both directions, about a quarter of the region, and counts
    // each colour once. QRect's bottom() and right() are the last pixels inside, hence the <=. The
    // region has to lie within the image.
    QSet<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); y += 2)
        for (int x = region.left(); x <= region.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST(SettingsWindowRender, EveryTabRendersToAPng)
{
    // Declared first and so destroyed last, after the window that is drawn with it.
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    fixture.bundle = devBundle();
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    window.resize(860, 900);
    window.show();
    // ZK_RENDER_DIR must be defined as a string literal, since QStringLiteral accepts nothing else
    // and the next test joins it to another literal.
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Asked for with the debug tab included, to match the development bundle. The index is also
    // used as the row number in the sidebar, so both have to keep the same order.
    const QList<SettingsTab> tabs = SettingsTabs::visibleCases(true);
    for (int index = 0; index < tabs.size(); ++index) {
        const SettingsTab tab = tabs[index];
        SCOPED_TRACE(SettingsTabs::rawValue(tab).toStdString());
        state.setSelectedSettingsTab(tab);
        settle();
        // grab() gives device pixels while the positions below are in logical ones, so each of
        // them is multiplied by this ratio.
        const qreal ratio = window.devicePixelRatioF();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + SettingsTabs::rawValue(tab) + QStringLiteral(".png")));

        // The selected row is tinted, the others are not.
        // Rows start 10 down, 32 high and 2 apart; sampled right of the caption.
        auto rowPixel = [&](int row) { return image.pixelColor(int(165 * ratio), int((10 + row * 34 + 16) * ratio)); };
        // Row 2 is sampled at y = 10 + 68 + 16 = 94, the middle of the row, which becomes 188 at a
        // ratio of 2.
        const QColor selected = rowPixel(index);
        // The next row serves as the unselected one and wraps round at the end: with five tabs,
        // row 4 is compared with row 0.
        const QColor other = rowPixel((index + 1) % int(tabs.size()));
        EXPECT_NE(selected, other);
        // The point (5, 5) lies above the first row, so it shows the bare sidebar.
        EXPECT_EQ(other, image.pixelColor(int(5 * ratio), int(5 * ratio))) << "an unselected row shows the sidebar";
        // The page draws something: text and controls in the detail area.
        const QRect detail(int(200 * ratio), int(20 * ratio), int(600 * ratio), int(300 * ratio));
        // A blank area would give a single colour; the smoothed edges of text and controls bring
        // in many more.
        EXPECT_GT(distinctColours(image, detail), 8);
    }
}

// Every tab of the window as the user meets it, at its default (860 × 640) and its
// minimum (720 × 520) size, with empty data and with long data (a failed update with a
// long message, the login approval warning, long device names, vocabulary and macros,
// runs in the log): nothing cut, overflowing, overlapping or falsely enabled.
TEST(SettingsWindowRender, EveryTabPassesTheLayoutCheck)
{
    const ScopedAppLook look;
    using Access = UpdateManagerTestAccess;
    const QString folder = QStringLiteral(ZK_RENDER_DIR "/layout");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The total and the summary are only printed. A test failure comes from the check made for
    // each tab.
    int total = 0;
    QString summary;
    for (const bool longData : {false, true}) {
        for (const QSize size : {QSize(860, 640), QSize(720, 520)}) {
            // Each of the four combinations of data and size starts from its own fixture. With
            // five tabs each, that makes 20 screens.
            SettingsWindowFixture fixture;
            fixture.bundle = devBundle();
            if (longData) {
                // The devices, the login status and the stored run are put in place before make()
                // builds the state. Vocabulary, macros and the update status are set on the
                // finished objects afterwards.
                fixture.audioInputs.devices = {
                    {"usb-1", "A very long microphone name of a USB headset with active noise cancelling"},
                    {"usb-2", "Built-in Audio Analog Stereo — Family 17h/19h HD Audio Controller"}};
                fixture.loginItems.currentStatus = LoginItemService::ItemStatus::RequiresApproval;
                PipelineHistoryStore store;
                PipelineHistoryItem::Fields run;
                run.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 3), Qt::UTC);
                run.postProcessedTranscript = QStringLiteral("A cleaned transcript long enough to be cut at the end of "
                                                             "its single line in the summary row of the card");
                run.rawTranscript = run.postProcessedTranscript;
                // An error without a recording: the card shows its error mark but no retry button.
                run.postProcessingStatus = QStringLiteral("Error: upload failed");
                EXPECT_TRUE(store.append(PipelineHistoryItem(run), AppState::maxPipelineHistoryCount).ok());
            }
            AppState& state = fixture.make();
            if (longData) {
                // The repeated part contains no comma, so it forms one very long term of three
                // unbroken words, the hardest case for wrapping.
                state.setCustomVocabulary(
                    QStringLiteral("Kubernetes, gRPC, PostgreSQL, ЗербКорвел, ") +
                    QStringLiteral("очень-длинный-термин-без-пробелов-для-проверки ").repeated(3));
                state.setVoiceMacros({VoiceMacro{QUuid::createUuid(),
                                                 "a rather long spoken command that names the whole signature block",
                                                 "Best regards,\nAnna Example\nA Very Long Company Name GmbH"}});
                // The new version and the failed update are set together, so the page has to find
                // room for the announcement and the long message at once.
                Access::setLatest(fixture.updates, std::nullopt, QStringLiteral("12.345.6789"));
                Access::setUpdateAvailable(fixture.updates, true);
                Access::setUpdateStatus(fixture.updates,
                                        UpdateStatus::error(QStringLiteral(
                                            "The downloaded archive could not be checked against the "
                                            "release signature: the signature file is missing or damaged.")));
            }
            SettingsWindow window(state, fixture.environment());
            window.resize(size);
            window.show();
            const QString data = longData ? QStringLiteral("long") : QStringLiteral("empty");
            const QString sizeName = size.width() == 860 ? QStringLiteral("default") : QStringLiteral("minimum");
            for (const SettingsTab tab : SettingsTabs::visibleCases(true)) {
                state.setSelectedSettingsTab(tab);
                settle();
                spinFor(300); // expanding cards and fades come to rest
                // Gives names such as "minimum_long_general", so no two of the 20 screens
                // overwrite each other's picture.
                const QString name =
                    sizeName + QLatin1Char('_') + data + QLatin1Char('_') + SettingsTabs::rawValue(tab);
                EXPECT_TRUE(window.grab().toImage().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
                // The whole scrolling page too, to be looked at beyond the first screen.
                for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
                    // A page that fits its scroll area is already complete in the picture above,
                    // so only a taller one is saved again in full.
                    if (scroll->isVisible() && scroll->widget() && scroll->widget()->height() > scroll->height())
                        scroll->widget()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("_page.png"));
                }
                // Checked after the pictures are written, so a tab that fails has its image on
                // disk to look at.
                const QList<LayoutCheck::Fault> found = LayoutCheck::faults(window);
                total += int(found.size());
                summary += QStringLiteral("  %1: %2\n").arg(name).arg(found.size());
                // EXPECT and not ASSERT, so that one faulty tab does not keep the others from
                // being checked and counted.
                EXPECT_TRUE(found.isEmpty()) << name.toStdString() << ":\n"
                                             << LayoutCheck::describe(found).toStdString();
            }
        }
    }
    std::cout << "settings window layout faults: " << total << "\n" << summary.toStdString();
}

} // namespace
