/*
 * Checks the panel's logic without building a widget: free functions take plain values and return
 * the texts, tints, icons and flags that the tray panel shows. Many tests run a table of inputs
 * through one function; some then send the same values through build(), which takes a whole Input
 * and returns a State, so that the parts and the assembled panel must agree. Times are passed in
 * as arguments, so results don't depend on the clock. The last two tests cover the popup's
 * geometry: iconAnchor() settles which icon rectangle to use, and position() turns it, or the
 * pointer when there is none, into the panel's top left corner.
 */
#include "menubar/MenuBarPanelModel.h"
#include "menubar/MenuBarPopupPlacement.h"

#include "history/HistoryFixtures.h"

#include <gtest/gtest.h>

using namespace MenuBarPanelModel;

namespace {

// The banner's status, not the updater's.
using MenuBarPanelModel::UpdateStatus;

PipelineHistoryItem run(const QString& cleaned, const QString& raw, const QDateTime& at = HistoryFixtures::baseTime())
{
    PipelineHistoryItem::Fields f = HistoryFixtures::fullFields(QStringLiteral("r"), at);
    f.postProcessedTranscript = cleaned;
    f.rawTranscript = raw;
    return PipelineHistoryItem(f);
}

// Two flags give four combinations, and the table lists all four. Pill, icon, title and fill
// follow `recording` first, while `enabled` depends on `transcribing` alone: it is false in both
// rows that have it set, whatever the button looks like.
TEST(MenuBarPanelModel, StatusPillAndRecordButtonByState)
{
    struct Row {
        bool recording, transcribing;
        const char* pill;
        Tint tint;
        const char* icon;
        const char* title;
        bool chip, recordingFill, enabled;
    };
    const Row rows[] = {
        {false, false, "Готово", Tint::success, "mic.fill", "Начать диктовку", true, false, true},
        {true, false, "Запись", Tint::recording, "stop.fill", "Остановить запись", false, true, true},
        {false, true, "Распознаю", Tint::accent, "mic.fill", "Начать диктовку", true, false, false},
        // Recording wins the pill and the button's look, but the button stays disabled.
        {true, true, "Запись", Tint::recording, "stop.fill", "Остановить запись", false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "recording " << r.recording << " transcribing " << r.transcribing);
        const StatusPill pill = statusPill(r.recording, r.transcribing);
        EXPECT_EQ(pill.text, QString::fromUtf8(r.pill));
        EXPECT_EQ(pill.tint, r.tint);
        const RecordButton button = recordButton(r.recording, r.transcribing);
        EXPECT_EQ(button.icon, QString::fromUtf8(r.icon));
        EXPECT_EQ(button.title, QString::fromUtf8(r.title));
        EXPECT_EQ(button.showsHintChip, r.chip);
        EXPECT_EQ(button.recordingFill, r.recordingFill);
        EXPECT_EQ(button.enabled, r.enabled);
    }
}

// The chip names the key that really starts a dictation.
TEST(MenuBarPanelModel, HintChipNamesTheConfiguredShortcut)
{
    const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);
    const ShortcutBinding off = ShortcutBinding::disabled();
    struct Case {
        ShortcutBinding hold, toggle;
        const char* chip;
    };
    // The hold shortcut comes first: with both set, as in the first case, the chip names the hold
    // key. The toggle key is named when hold is disabled, with the verb for a press instead of a
    // hold, and with both disabled the text is empty.
    const Case cases[] = {
        {ShortcutBinding::defaultHold(), ShortcutBinding::defaultToggle(), "удержи Menu"},
        {ShortcutBinding::presetBinding(ShortcutPreset::rightOption), off, "удержи Right Alt"},
        {off, f5, "нажми F5"},
        {off, off, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        EXPECT_EQ(hintChipText(c.hold, c.toggle), QString::fromUtf8(c.chip));
        Input input;
        input.holdShortcut = c.hold;
        input.toggleShortcut = c.toggle;
        // The same shortcuts now go through build(). For an idle panel recordButton() by itself
        // asks for a chip, but build() has to drop it when there is no key to name, so the last
        // case, with its empty text, expects showsHintChip to be false.
        const State state = build(input);
        EXPECT_EQ(state.recordButton.hintChip, QString::fromUtf8(c.chip));
        EXPECT_EQ(state.recordButton.showsHintChip, *c.chip != 0);
    }
}

TEST(MenuBarPanelModel, PermissionBannersInOrderWhileMissing)
{
    // The first argument is the screen capture permission and the second the accessibility one;
    // true means granted. So (true, false) further down leaves just the accessibility banner, and
    // (true, true) leaves none.
    const QList<PermissionBanner> both = permissionBanners(false, false);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].text, QStringLiteral("Нет доступа к записи экрана"));
    EXPECT_EQ(both[0].icon, QStringLiteral("camera.viewfinder"));
    EXPECT_EQ(both[0].tint, Tint::warning);
    EXPECT_EQ(both[0].action, BannerAction::requestScreenCapturePermission);
    EXPECT_EQ(both[1].text, QStringLiteral("Нет ввода клавиш: X-сервер без XTest"));
    EXPECT_EQ(both[1].icon, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(both[1].tint, Tint::recording);
    EXPECT_EQ(both[1].action, BannerAction::showAccessibilityAlert);

    ASSERT_EQ(permissionBanners(true, false).size(), 1);
    EXPECT_EQ(permissionBanners(true, false)[0].action, BannerAction::showAccessibilityAlert);
    ASSERT_EQ(permissionBanners(false, true).size(), 1);
    EXPECT_EQ(permissionBanners(false, true)[0].action, BannerAction::requestScreenCapturePermission);
    EXPECT_TRUE(permissionBanners(true, true).isEmpty());
}

TEST(MenuBarPanelModel, ErrorRowsDictationErrorFirstAndAnEmptyMessageKeepsItsRow)
{
    // The dictation error is the first argument and gives the first row. std::nullopt means no
    // error and gives no row, whereas an optional that holds an empty string is an error without a
    // message and still gives one.
    EXPECT_EQ(errorRows(QStringLiteral("a"), QStringLiteral("b")), (QList<QString>{"a", "b"}));
    EXPECT_EQ(errorRows(std::nullopt, QStringLiteral("b")), (QList<QString>{"b"}));
    EXPECT_EQ(errorRows(QString(), std::nullopt), (QList<QString>{QString()}));
    EXPECT_TRUE(errorRows(std::nullopt, std::nullopt).isEmpty());
}

TEST(MenuBarPanelModel, RecentsSkipRunsWithoutTextAndKeepThree)
{
    // All five runs carry the same time, so the result can only come from their place in the list.
    // With index 0 skipped for having no text, indexes 1, 2 and 3 fill the three rows and index 4
    // is left out.
    const QDateTime t = HistoryFixtures::baseTime();
    const QList<PipelineHistoryItem> history{
        run(QString(), QStringLiteral(" \n\t "), t),       // no text at all: skipped
        run(QString(), QStringLiteral("  raw one \n"), t), // raw stands in
        run(QStringLiteral("two"), QStringLiteral("raw two"), t),
        run(QStringLiteral("\u2028three"), QString(), t),
        run(QStringLiteral("four"), QString(), t),
    };
    const QList<PipelineHistoryItem> recent = recentHistoryItems(history);
    ASSERT_EQ(recent.size(), 3);
    EXPECT_EQ(recent[0].id(), history[1].id());
    EXPECT_EQ(recent[1].id(), history[2].id());
    EXPECT_EQ(recent[2].id(), history[3].id());

    EXPECT_EQ(transcriptText(history[1]), QStringLiteral("raw one"));
    EXPECT_EQ(transcriptFull(history[1]), QStringLiteral("  raw one \n")) << "a click copies the text as stored";
    EXPECT_EQ(transcriptText(history[3]), QStringLiteral("three"));

    EXPECT_EQ(recentHistoryItems(history.mid(3)).size(), 2) << "fewer runs with text, fewer rows";
    EXPECT_TRUE(recentHistoryItems({history[0]}).isEmpty());
}

TEST(MenuBarPanelModel, CleanedTextIsCopiedWithItsWhiteSpaceAndPreviewedWithout)
{
    const PipelineHistoryItem item = run(QStringLiteral("  Привет, мир\n"), QStringLiteral("raw"));
    EXPECT_EQ(transcriptSnippet(item), QStringLiteral("Привет, мир"));
    EXPECT_EQ(transcriptFull(item), QStringLiteral("  Привет, мир\n"));
}

TEST(MenuBarPanelModel, SnippetJoinsLinesAndCutsAtUserPerceivedCharacters)
{
    // Both strings are longer in UTF-16 units than in characters as a reader sees them: the
    // accented letter is 2 units and the family 8 (three surrogate pairs and two joiners), yet
    // each counts as 1. Cutting by QString length would split them.
    const QString e = QStringLiteral("e\u0301");                                         // e + combining acute
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
    struct Row {
        QString text;
        int maxChars;
        QString expected;
    };
    // The "…" is added on top of the limit: 97 letters with a limit of 96 give 96 letters plus the
    // mark, while a text of exactly 96 stays whole. In the case of "ab" and the family, 10 units
    // make 3 characters, so a limit of 3 cuts nothing.
    const Row rows[] = {
        {QString(96, u'a'), 96, QString(96, u'a')},
        {QString(97, u'a'), 96, QString(96, u'a') + u'…'},
        {QStringLiteral("one\ntwo\nthree"), 96, QStringLiteral("one two three")},
        // A combining mark and an emoji family count once each and are never split.
        {e.repeated(4), 3, e.repeated(3) + u'…'},
        {e.repeated(3), 3, e.repeated(3)},
        {family.repeated(3), 2, family.repeated(2) + u'…'},
        {QStringLiteral("ab") + family, 3, QStringLiteral("ab") + family},
        // A space right before the cut stays.
        {QStringLiteral("abc def"), 4, QStringLiteral("abc …")},
        // Only the line feed becomes a space: a carriage return stays inside the text.
        {QStringLiteral("a\r\nb"), 96, QStringLiteral("a\r b")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        EXPECT_EQ(transcriptSnippet(run(r.text, QString()), r.maxChars), r.expected);
    }
    EXPECT_EQ(transcriptSnippet(run(QString(), QString())), QStringLiteral("(пусто)"));
}

// A run stamped now or a moment ahead of the clock still reads in the past.
TEST(MenuBarPanelModel, RelativeAgesInShortRussian)
{
    const QDateTime now = HistoryFixtures::baseTime();
    struct Row {
        qint64 secondsAgo;
        const char* expected;
    };
    // Ages are cut down to whole units, not rounded: 5 * 60 + 59 is 359 seconds and still reads as
    // 5 minutes, and 8 days read as 1 week. A negative value is a stamp after `now` and is held at
    // 0 seconds.
    const Row rows[] = {
        {0, "0 сек. назад"},
        {-1, "0 сек. назад"},
        {-120, "0 сек. назад"},
        {5, "5 сек. назад"},
        {59, "59 сек. назад"},
        {60, "1 мин. назад"},
        {5 * 60 + 59, "5 мин. назад"},
        {2 * 3600 + 10, "2 ч назад"},
        {86400, "1 дн. назад"},
        {3 * 86400 + 100, "3 дн. назад"},
        {8 * 86400, "1 нед. назад"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.secondsAgo);
        EXPECT_EQ(relativeTime(now.addSecs(-r.secondsAgo), now), QString::fromUtf8(r.expected));
    }
    EXPECT_EQ(relativeTime(now.addMonths(-2), now), QStringLiteral("2 мес. назад"));
    EXPECT_EQ(relativeTime(now.addYears(-3), now), QStringLiteral("3 г. назад"));
}

TEST(MenuBarPanelModel, UpdateBannerByAvailabilityStatusAndProgress)
{
    using K = UpdateBanner::Kind;
    struct Row {
        bool available;
        UpdateStatus status;
        std::optional<double> progress;
        K kind;
        const char* text;
    };
    // `available` comes before the status: without an update even a running download gives no
    // banner. A failed update is offered again, and waiting for the relaunch looks like
    // installing. The percentage is cut down, so 0.999 gives 99% and 1.0 gives 100%.
    const Row rows[] = {
        {false, UpdateStatus::downloading, 0.5, K::none, ""},
        {false, UpdateStatus::idle, std::nullopt, K::none, ""},
        {true, UpdateStatus::idle, std::nullopt, K::offer, "Доступно обновление"},
        {true, UpdateStatus::error, std::nullopt, K::offer, "Доступно обновление"},
        {true, UpdateStatus::downloading, std::nullopt, K::downloading, "Загружаю обновление… 0%"},
        {true, UpdateStatus::downloading, 0.424, K::downloading, "Загружаю обновление… 42%"},
        {true, UpdateStatus::downloading, 0.999, K::downloading, "Загружаю обновление… 99%"},
        {true, UpdateStatus::downloading, 1.0, K::downloading, "Загружаю обновление… 100%"},
        {true, UpdateStatus::installing, 1.0, K::installing, "Устанавливаю обновление…"},
        {true, UpdateStatus::readyToRelaunch, std::nullopt, K::installing, "Устанавливаю обновление…"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "available " << r.available << " status " << int(r.status) << " progress "
                                        << r.progress.value_or(-1));
        const UpdateBanner banner = updateBanner({r.available, r.status, r.progress});
        EXPECT_EQ(banner.kind, r.kind);
        EXPECT_EQ(banner.text, QString::fromUtf8(r.text));
        // With no progress the text says 0% but the value must stay absent, because turning it
        // into 0.0 would draw a bar at zero in place of an indeterminate one.
        if (r.kind == K::downloading) {
            EXPECT_EQ(banner.progress, r.progress) << "no progress: an indeterminate bar";
        }
    }
    EXPECT_EQ(updateBanner({true, UpdateStatus::idle, {}}).icon, QStringLiteral("arrow.down.circle.fill"));
}

TEST(MenuBarPanelModel, FooterRowsFollowTheCheckAndTheDisplayName)
{
    const QList<FooterRow> idle = footerRows(false, QStringLiteral("ZerbKorvel Dev"));
    ASSERT_EQ(idle.size(), 5);
    const char* titles[] = {"Открыть ZerbKorvel", "Настройки", "Повторить настройку", "Проверить обновления",
                            "Выйти из ZerbKorvel Dev"};
    // The labels name the keys that run the rows, as PC keys print them; rows without
    // keys have no label.
    const char* shortcuts[] = {"Ctrl+O", "Ctrl+,", nullptr, nullptr, "Ctrl+Q"};
    const QKeySequence keys[] = {QKeySequence(Qt::CTRL | Qt::Key_O),
                                 QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                 {},
                                 {},
                                 QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(idle[i].title, QString::fromUtf8(titles[i]));
        // A row without keys must hold std::nullopt, not an empty string, and its key sequence is
        // the empty one. footerKeys() is checked against the same table, so the two ways to a
        // row's keys can't drift apart.
        EXPECT_EQ(idle[i].shortcut, shortcuts[i] ? std::optional(QString::fromUtf8(shortcuts[i])) : std::nullopt);
        EXPECT_EQ(idle[i].keys, keys[i]);
        EXPECT_EQ(footerKeys(idle[i].command), keys[i]);
        EXPECT_TRUE(idle[i].enabled);
        EXPECT_EQ(idle[i].destructive, i == 4);
    }
    const QList<FooterRow> checking = footerRows(true, QStringLiteral("ZerbKorvel"));
    EXPECT_EQ(checking[3].title, QStringLiteral("Проверяю обновления…"));
    EXPECT_FALSE(checking[3].enabled);
    for (int i : {0, 1, 2, 4})
        EXPECT_TRUE(checking[i].enabled) << i;

    // While an update downloads, installs or waits for its new copy, the updater refuses
    // a check: greyed, with its usual title (the update banner says what goes on).
    const struct {
        UpdateStatus status;
        bool enabled;
    } updates[] = {{UpdateStatus::idle, true},
                   {UpdateStatus::error, true},
                   {UpdateStatus::downloading, false},
                   {UpdateStatus::installing, false},
                   {UpdateStatus::readyToRelaunch, false}};
    for (const auto& u : updates) {
        SCOPED_TRACE(int(u.status));
        const QList<FooterRow> rows = footerRows(false, QStringLiteral("ZerbKorvel"), u.status);
        EXPECT_EQ(rows[3].title, QStringLiteral("Проверить обновления"));
        EXPECT_EQ(rows[3].enabled, u.enabled);
        for (int i : {0, 1, 2, 4})
            EXPECT_TRUE(rows[i].enabled) << i;
        // build() gets the status through Input and has to pass it on to the footer; if it left
        // the status at the default of footerRows(), the row would stay enabled during a download.
        Input input;
        input.update.status = u.status;
        EXPECT_EQ(build(input).footer[3].enabled, u.enabled) << "the panel follows the update";
    }

    EXPECT_EQ(notificationName(FooterCommand::openMainWindow), QStringLiteral("ZerbKorvelShowMainWindow"));
    EXPECT_EQ(notificationName(FooterCommand::openSettings), QStringLiteral("showSettings"));
    EXPECT_EQ(notificationName(FooterCommand::rerunSetup), QStringLiteral("showSetup"));
}

TEST(MenuBarPanelModel, WholePanelWithEmptyHistoryAndNoUpdate)
{
    Input input;
    input.displayName = QStringLiteral("ZerbKorvel");
    input.appVersion = QStringLiteral("1.0");
    input.now = HistoryFixtures::baseTime();
    // The history isn't empty here, but its one run has no text, so recents must come out empty
    // all the same. Permissions and errors are left at the defaults of Input, which give no banner
    // and no row.
    input.pipelineHistory = {run(QString(), QStringLiteral("   "))};
    const State state = build(input);
    EXPECT_EQ(state.version, QStringLiteral("v1.0"));
    EXPECT_TRUE(state.banners.isEmpty());
    EXPECT_TRUE(state.errorRows.isEmpty());
    EXPECT_TRUE(state.recents.isEmpty());
    EXPECT_EQ(state.updateBanner.kind, UpdateBanner::Kind::none);
    EXPECT_EQ(state.footer.size(), 5);
}

TEST(MenuBarPopupPlacement, UnderTheIconElseThePointerAndAlwaysOnScreen)
{
    // The expected points follow from these sizes. The icon at 790 has its centre at 800, and half
    // of 340 is 170, so x is 630; y is the icon's lower edge 20 plus a gap of 4. At the right edge
    // 1590 - 170 = 1420 would run off the screen, so x is held at 1600 - 340 = 1260.
    const QRect screen(0, 0, 1600, 1000);
    const QSize panel(340, 500);
    struct Row {
        const char* what;
        QRect icon;
        QPoint cursor;
        QPoint expected;
    };
    const Row rows[] = {
        {"centred under an icon in the middle", QRect(790, 0, 20, 20), {}, QPoint(630, 24)},
        {"kept on screen at the right edge", QRect(1580, 0, 20, 20), {}, QPoint(1260, 24)},
        {"kept on screen at the left edge", QRect(0, 0, 20, 20), {}, QPoint(0, 24)},
        {"above an icon at the bottom", QRect(790, 980, 20, 20), {}, QPoint(630, 476)},
        {"under the pointer without icon geometry", QRect(), QPoint(400, 100), QPoint(230, 104)},
        {"above the pointer near the bottom", QRect(), QPoint(400, 900), QPoint(230, 396)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(MenuBarPopupPlacement::position(panel, r.icon, r.cursor, screen), r.expected);
    }
    // No room above or below the icon: moved up just enough to fit.
    EXPECT_EQ(MenuBarPopupPlacement::position(QSize(340, 990), QRect(790, 500, 20, 20), {}, screen), QPoint(630, 10));
}

// The rectangle keeps its size and is centred on the pointer. QRect puts the centre of a 22 pixel
// side at offset 10, so a click at (1587, 11) gives the corner (1577, 1).
TEST(MenuBarPopupPlacement, AnIconRectReportedAwayFromTheClickIsPlacedAroundThePointer)
{
    // Embedded in a host at the top right, but reported at the host's own origin.
    EXPECT_EQ(MenuBarPopupPlacement::iconAnchor(QRect(0, 0, 22, 22), QPoint(1587, 11)), QRect(1577, 1, 22, 22));
    EXPECT_EQ(MenuBarPopupPlacement::iconAnchor(QRect(1577, 1, 22, 22), QPoint(1590, 20)), QRect(1577, 1, 22, 22))
        << "a rect holding the pointer is trusted";
    EXPECT_FALSE(MenuBarPopupPlacement::iconAnchor(QRect(), QPoint(5, 5)).isValid()) << "no geometry: the pointer";
}

} // namespace
