// The General settings page: its cards and controls, the launch at login, the build
// information, the repository card, the sound and microphone rows and the provider form.
#include "settingswindow/GeneralSettingsView.h"
#include "onboarding/ProviderSettingsFields.h"
#include "settingswindow/BuildInformation.h"
#include "settingswindow/LocaleDateText.h"
#include "settingswindow/RepositoryCard.h"
#include "settingswindow/SettingsCard.h"
#include "ui/ActivitySpinner.h"
#include "ui/BoundText.h"

#include "GeneralSettingsPageTest.h"
#include "SettingsWindowFixture.h"
#include "support/EventLoopWait.h"
#include "updates/UpdateManagerTestAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// The stored user defaults that differ between two snapshots.
QStringList changedKeys(const QVariantMap& before, const QVariantMap& now)
{
    // Keys that are new or hold another value come first, then the keys that were removed. Both
    // passes are needed: walking only the newer map would miss a preference that was deleted. Two
    // equal snapshots give an empty list.
    QStringList keys;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            keys << it.key();
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!now.contains(it.key()))
            keys << it.key();
    return keys;
}

// Opening the page must be free of side effects: filling the controls from the state must not be
// mistaken for the user editing them. The vocabulary, the stored defaults and the secrets are each
// checked for this.
TEST_F(PageTest, CardsInOrderAndOpeningWritesNothing)
{
    state = &fixture.make();
    // The padding and the final newline are deliberate. An edit in the vocabulary editor stores
    // trimmed text, so a page that wrote its vocabulary back while loading would change this value
    // and show up in the comparison below.
    state->setCustomVocabulary(QStringLiteral("  Zerb, Korvel \n"));
    const QVariantMap before = fixture.stored();
    // Secrets are checked by the number of writes and not by value, because saving the same secret
    // again would leave nothing to see in a comparison.
    const int secretWrites = fixture.secrets.writeCount;
    open();
    QStringList titles;
    for (const SettingsCard* card : page->cards())
        titles << card->title();
    // The titles are compared as one ordered list, so a card that is added, dropped, renamed or
    // moved fails here.
    EXPECT_EQ(titles, (QStringList{"App", "Обновления", "API-ключ", "Язык вывода", "Сочетания клавиш для диктовки",
                                   "Звук во время диктовки", "Виджет записи", "Режим редактирования", "Буфер обмена",
                                   "Микрофон", "Громкость", "Свой словарь", "Разрешения", "Build"}));
    EXPECT_EQ(changedKeys(before, fixture.stored()), QStringList());
    EXPECT_EQ(fixture.secrets.writeCount, secretWrites);
    EXPECT_EQ(find<QPlainTextEdit>("vocabularyEditor")->toPlainText(), QStringLiteral("  Zerb, Korvel \n"));
}

// One user action and its single effect. prepare sets up the state before the page exists, act
// works the control on the shown page, and afterwards key must be the only stored entry that
// differs, with expected as its value.
struct ControlCase {
    const char* name;
    std::function<void(AppState&)> prepare;
    std::function<void(GeneralSettingsView&)> act;
    const char* key;
    QVariant expected;
};

TEST(GeneralSettingsControls, EachControlWritesItsOnePreference)
{
    // A click on a disabled button does nothing, so the enabled check names the real cause before
    // the stored value fails to change. A failed ASSERT leaves only this lambda, and the checks in
    // the loop still run after it.
    auto click = [](const char* name) {
        return [name](GeneralSettingsView& page) {
            QAbstractButton* button = page.findChild<QAbstractButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            ASSERT_TRUE(button->isEnabled()) << name;
            button->click();
        };
    };
    // The entry is found by its data, not by its visible text. The signal activated stands for a
    // choice made by the user; setting the current index from code would not emit it, so the test
    // emits it itself.
    auto pick = [](const char* name, const QString& data) {
        return [name, data](GeneralSettingsView& page) {
            auto* picker = page.findChild<QComboBox*>(QString::fromLatin1(name));
            ASSERT_TRUE(picker) << name;
            const int index = picker->findData(data);
            ASSERT_GE(index, 0);
            ASSERT_TRUE(picker->isEnabled());
            Q_EMIT picker->activated(index);
        };
    };
    // setValue emits valueChanged only when the number differs from the slider's current one, so
    // each value used below must not be the slider's starting position.
    auto slide = [](const char* name, int value) {
        return [name, value](GeneralSettingsView& page) {
            auto* slider = page.findChild<QSlider*>(QString::fromLatin1(name));
            ASSERT_TRUE(slider) << name;
            slider->setValue(value);
        };
    };
    auto nothing = [](AppState&) {};
    auto editModeOn = [](AppState& s) { s.setIsCommandModeEnabled(true); };
    // A click flips a toggle, so the expected value of those cases also tells the starting one:
    // the menu bar icon starts on and ends false, muting starts off and ends true. Slider cases
    // give whole steps: 3 on the volume slider is stored as 0.3, and 3 on the delay slider as
    // 0.075, which is 25 ms a step.
    const ControlCase cases[] = {
        {"menu-bar icon", nothing, click("menuBarIconToggle"), "show_menu_bar_icon", false},
        {"compact overlay off", nothing, click("overlayFullRow"), "use_compact_overlay", false},
        {"mute while dictating", nothing, click("audioInterruptionToggle"), "dictation_audio_interruption_enabled",
         true},
        {"edit mode", nothing, click("commandModeToggle"), "command_mode_enabled", true},
        {"edit-mode style", editModeOn, click("commandModeStyle_manual"), "command_mode_style", "manual"},
        {"edit-mode key",
         [](AppState& s) {
             // Both settings are needed before the page is built: the picker is disabled while
             // edit mode is off, and its block is hidden in the automatic style. They are written
             // before the snapshot, so they do not count as changes made by the picker.
             s.setIsCommandModeEnabled(true);
             s.setCommandModeStyle(CommandModeStyle::manual);
         },
         pick("commandModeModifierPicker", QStringLiteral("shift")), "command_mode_manual_modifier", "shift"},
        {"keep clipboard", nothing, click("preserveClipboardToggle"), "preserve_clipboard", false},
        {"press enter", nothing, click("pressEnterToggle"), "press_enter_voice_command_enabled", false},
        {"alert sounds", nothing, click("alertSoundsToggle"), "alert_sounds_enabled", false},
        {"volume", nothing, slide("volumeSlider", 3), "sound_volume", 0.3f},
        {"start delay", nothing, slide("startDelaySlider", 3), "shortcut_start_delay", 0.075},
        {"longest start delay", nothing, slide("startDelaySlider", 20), "shortcut_start_delay", 0.5},
        {"output language", nothing, pick("outputLanguagePicker", QStringLiteral("Английский")), "output_language",
         QStringLiteral("Английский")},
        {"no translation", [](AppState& s) { s.setOutputLanguage(QStringLiteral("Японский")); },
         pick("outputLanguagePicker", QString()), "output_language", QString()},
        {"vocabulary", nothing,
         [](GeneralSettingsView& page) {
             // Replacing the text counts as an edit. Only the outer white space is trimmed for
             // storage: the two leading spaces and the final space and newline go, while the line
             // break after the first word and the semicolon stay.
             auto* editor = page.findChild<QPlainTextEdit*>(QStringLiteral("vocabularyEditor"));
             editor->setPlainText(QStringLiteral("  Zerb,\nKorvel; \n"));
         },
         "custom_vocabulary", QStringLiteral("Zerb,\nKorvel;")},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture, so a preference written by one case cannot hide or add a
        // change in the next. The page is declared last and therefore destroyed first, before the
        // state it refers to.
        SettingsWindowFixture fixture;
        AppState& state = fixture.make();
        c.prepare(state);
        GeneralSettingsView page(state, fixture.environment());
        page.show();
        settle();
        // The snapshot is taken after the page is shown and settled, so whatever prepare or the
        // opening wrote is already in it and only the action is measured.
        const QVariantMap before = fixture.stored();
        c.act(page);
        settle();
        // Comparing with a list of exactly one key checks two things at once: the control wrote
        // its preference, and it touched no other.
        EXPECT_EQ(changedKeys(before, fixture.stored()), QStringList{QString::fromLatin1(c.key)});
        EXPECT_EQ(fixture.stored().value(QString::fromLatin1(c.key)), c.expected);
    }
}

// The toggle is a view of the login item and not a preference of its own: a click goes to the
// service, and the box then shows what the service reports, whether the change worked or not.
TEST_F(PageTest, LaunchAtLoginGoesThroughTheLoginItem)
{
    open();
    auto* toggle = find<QCheckBox>("launchAtLoginToggle");
    toggle->click();
    settle();
    EXPECT_EQ(fixture.loginItems.registerCalls, 1);
    EXPECT_TRUE(state->loginItem().launchAtLogin());
    EXPECT_TRUE(toggle->isChecked());

    // The fake now refuses to unregister and reports Enabled. The click itself clears the box, so
    // it can be checked again at the end only if the page reads the status back after the failure.
    fixture.loginItems.failUnregister = true;
    fixture.loginItems.currentStatus = LoginItemService::ItemStatus::Enabled;
    toggle->click();
    settle();
    EXPECT_EQ(fixture.loginItems.unregisterCalls, 1);
    EXPECT_TRUE(toggle->isChecked()) << "a failed change shows the login item's real state";
}

TEST_F(PageTest, ApprovalWarningOnlyWhileTheLoginItemAwaitsApproval)
{
    using Status = LoginItemService::ItemStatus;
    // The status is set before the state and the page are built anew, so each pass tests what a
    // freshly opened page shows, not how an open one reacts to a change.
    for (const Status status : {Status::NotRegistered, Status::Enabled, Status::RequiresApproval, Status::NotFound}) {
        SCOPED_TRACE(int(status));
        fixture.loginItems.currentStatus = status;
        // The page goes first because it refers to the state. Destroying the state under a living
        // page would leave that reference dangling.
        page.reset();
        fixture.state.reset();
        state = &fixture.make();
        open();
        EXPECT_EQ(!find("loginItemApprovalWarning")->isHidden(), status == Status::RequiresApproval);
    }
    // The page left over from the loop has the status NotFound, so its warning is hidden. The
    // click still works, since click() needs an enabled button but not a visible one.
    find<QPushButton>("openLoginItemsButton")->click();
    EXPECT_EQ(fixture.links.loginItemsOpened, 1);
}

// Time is moved by hand through the fixture's scheduler, so the limits are exact and the test does
// not wait in real time.
TEST_F(PageTest, CopyFeedbackLastsUntilOneAndAHalfSecondsAfterTheLastPress)
{
    open();
    auto* copy = find<QPushButton>("copyBuildInfoButton");
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    // The earlier text must be replaced: after the press the clipboard has to hold one item with
    // one format, equal to the diagnostics text.
    fixture.clipboard.writeText(QStringLiteral("old"));
    copy->click();
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    const QList<Clipboard::Item> items = fixture.clipboard.items();
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(items[0].size(), 1) << "the clipboard holds the text and nothing else";
    EXPECT_EQ(QString::fromUtf8(items[0][0].data), page->buildDiagnosticsText());
    // The second press comes at 500 ms and must restart the delay. After 1400 ms more the clock is
    // at 1900, past the 1500 at which the first press alone would have expired, and the label
    // still says Copied. It changes back at 2000, which is 500 + 1500.
    fixture.scheduler.advance(500);
    copy->click();
    fixture.scheduler.advance(1400);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    fixture.scheduler.advance(100);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(page->copiedBuildInfo());
}

TEST(BuildInformation, FallbacksOfTheBundleEntries)
{
    struct Case {
        const char* name;
        QVariantMap bundle;
        QString firstLine;
    };
    // An entry counts as present when it holds a text, even an empty one. An empty build tag
    // therefore still beats the bundle version and gives "()", and an empty display name is not
    // replaced by CFBundleName. A number is treated as absent: the display name 5 falls back to
    // "N", and the version 9 becomes "unknown".
    const Case cases[] = {
        {"complete",
         {{"CFBundleDisplayName", "ЗербКорвел"}, {"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}},
         "ЗербКорвел 1.4.2 (57)"},
        {"build tag wins, also empty",
         {{"CFBundleDisplayName", "Z"},
          {"CFBundleShortVersionString", "1"},
          {"ZerbKorvelBuildTag", ""},
          {"CFBundleVersion", "57"}},
         "Z 1 ()"},
        {"empty display name counts", {{"CFBundleDisplayName", ""}, {"CFBundleName", "N"}}, " unknown (unknown)"},
        {"not a text counts as absent",
         {{"CFBundleDisplayName", 5}, {"CFBundleName", "N"}, {"CFBundleVersion", 9}},
         "N unknown (unknown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildInformation::diagnosticsText(BundleInfo(c.bundle), QStringLiteral("Debian GNU/Linux 12")),
                  c.firstLine + QStringLiteral("\nDebian GNU/Linux 12 (x86_64)"));
    }
    EXPECT_EQ(BuildInformation::appVersion(BundleInfo()), QStringLiteral("unknown"));
    // The result has three numeric parts whatever comes in: the suffix after 6.1.0 is cut, 5.15 is
    // filled up with a zero, and text without a number gives 0.0.0.
    EXPECT_EQ(BuildInformation::threePartVersion(QStringLiteral("6.1.0-18-amd64")), QStringLiteral("6.1.0"));
    EXPECT_EQ(BuildInformation::threePartVersion(QStringLiteral("5.15")), QStringLiteral("5.15.0"));
    EXPECT_EQ(BuildInformation::threePartVersion(QStringLiteral("weird")), QStringLiteral("0.0.0"));
}

TEST_F(PageTest, HeaderShowsTheVersionAndTheRepositoryLinks)
{
    // The bundle must be set before the page opens. It has no version entry, so the header shows
    // the fallback "unknown" behind its fixed "v".
    fixture.bundle = BundleInfo(QVariantMap{{"CFBundleName", "ZerbKorvel"}});
    open();
    EXPECT_EQ(find<QLabel>("appVersion")->text(), QStringLiteral("vunknown"));
    // The link and the star button open the same address, so the list must hold it twice, once for
    // each press.
    find<QPushButton>("repositoryLink")->click();
    find<QPushButton>("starButton")->click();
    EXPECT_EQ(fixture.links.webPages, (QList<QUrl>{RepositoryCard::repositoryURL(), RepositoryCard::repositoryURL()}));
}

// The build card names the system that runs, as its os-release file does.
TEST(BuildInformationTest, SystemNameFromOsRelease)
{
    struct Case {
        const char* name;
        QByteArray first;  // "" : no such file
        QByteArray second; // the fallback file
        const char* expected;
    };
    // PRETTY_NAME is preferred, then NAME with VERSION_ID, then "Linux" with the kernel release
    // passed in; ID alone is not enough. An empty value counts as missing. In the last case the
    // escape character and the carriage return are dropped, the latter although a backslash stands
    // before it, while the printable "[31m" stays as plain text.
    const Case cases[] = {
        {"pretty name, quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "",
         "Debian GNU/Linux 12 (bookworm)"},
        {"single quotes and escapes", "PRETTY_NAME='Fedora \\\"Linux\\\" 40'\n", "", "Fedora \"Linux\" 40"},
        {"name and version", "NAME=Arch\nVERSION_ID=2024.1\n", "", "Arch 2024.1"},
        {"comments and empty values skipped", "# PRETTY_NAME=\"x\"\nPRETTY_NAME=\"\"\nNAME=Void\n", "", "Void"},
        {"the second file when the first is missing", "", "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n", "Ubuntu 24.04 LTS"},
        {"nothing usable: the kernel", "ID=debian\n", "", "Linux 6.1.0"},
        {"control characters cannot enter the text", "PRETTY_NAME=\"A\x1b[31mB\\\rC\"\n", "", "A[31mBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("os-release"));
        const QString second = dir.filePath(QStringLiteral("lib-os-release"));
        for (const auto& [path, content] : {std::pair{first, c.first}, std::pair{second, c.second}}) {
            // Empty content leaves the file out altogether, which is how a case gets a missing
            // file. The directory is new for each case, so nothing remains from the one before.
            if (content.isEmpty())
                continue;
            // The file object closes at the end of each pass, which flushes the content to disk
            // before systemName reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        EXPECT_EQ(BuildInformation::systemName({first, second}, QStringLiteral("6.1.0")),
                  QString::fromUtf8(c.expected));
    }
}

TEST(LocaleDateTextTest, StylesFollowTheLocale)
{
    // The time is picked to tell the styles apart: 23 hours shows whether a locale counts to 12 or
    // 24, the minute 9 shows the leading zero, and the 18 seconds may appear only in the numeric
    // form.
    const QDateTime when(QDate(2026, 12, 15), QTime(23, 9, 18), Qt::LocalTime);
    struct Case {
        QLocale locale;
        const char* abbreviated;
        const char* numeric;
    };
    const Case cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "15 дек. 2026 г., 23:09", "15.12.2026, 23:09:18"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 15, 2026, 11:09\u202fPM",
         "12/15/2026, 11:09:18\u202fPM"},
        {QLocale(QLocale::German, QLocale::Germany), "15. Dez. 2026, 23:09", "15.12.2026, 23:09:18"},
        // The locale's own glue between date and time, not a fixed ", ".
        {QLocale(QLocale::French, QLocale::France), "15 déc. 2026, 23:09", "15/12/2026 23:09:18"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2026年12月15日 23:09", "2026/12/15 23:09:18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // ICU's data decides the space before "PM" (U+202F in newer data, U+0020 before).
        auto loose = [](QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); };
        // Both sides pass through the same replacement, so only the kind of space before PM is
        // ignored; every other character must match.
        EXPECT_EQ(loose(LocaleDateText::abbreviatedDateShortTime(when, c.locale)),
                  loose(QString::fromUtf8(c.abbreviated)));
        EXPECT_EQ(loose(LocaleDateText::numericDateStandardTime(when, c.locale)), loose(QString::fromUtf8(c.numeric)));
    }
    // An invalid date gives an empty text and not a formatted placeholder.
    EXPECT_TRUE(LocaleDateText::abbreviatedDateShortTime(QDateTime()).isEmpty());
}

TEST(LocaleDateTextTest, TheTimeLocaleComesFromTheEnvironmentAsTheCLibraryReadsIt)
{
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* expected; // QLocale::name(); "system" for the system's
    } cases[] = {
        {"", "fr_FR.UTF-8", "ru_RU.UTF-8", "fr_FR"}, {"ja_JP.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "ja_JP"},
        {"", "", "de_DE.UTF-8@euro", "de_DE"},       {"", "C", "ru_RU.UTF-8", "C"},
        {"", "xx_NOPE", "fr_FR.UTF-8", "fr_FR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcTime + "|" + c.lang);
        EXPECT_EQ(LocaleDateText::timeLocaleFrom(c.lcAll, c.lcTime, c.lang).name(), QString::fromLatin1(c.expected));
    }
    // With nothing set in any of the three, the system's locale is used.
    EXPECT_EQ(LocaleDateText::timeLocaleFrom({}, {}, {}), QLocale::system());
}

TEST(LocaleDateTextTest, TheGlueKeepsItsQuotedWords)
{
    // In the glue {1} is the date and {0} the time. Text in single quotes is taken literally, so
    // "{0} '{1}' {1}" gives "T {1} D" and only the unquoted {1} becomes the date. Two single
    // quotes in a row stand for one apostrophe, and an empty glue falls back to a comma and a
    // space.
    const struct {
        const char* glue;
        const char* expected;
    } cases[] = {{"{1}, {0}", "D, T"},         {"{1} {0}", "D T"},       {"{1} 'à' {0}", "D à T"},
                 {"{0} '{1}' {1}", "T {1} D"}, {"{1} ''{0}''", "D 'T'"}, {"", "D, T"}};
    for (const auto& c : cases)
        EXPECT_EQ(LocaleDateText::joinDateTime(QString::fromUtf8(c.glue), QStringLiteral("D"), QStringLiteral("T")),
                  QString::fromUtf8(c.expected))
            << c.glue;
}

TEST(RepositoryCard, StarCountText)
{
    // Only 1 takes the singular; 0 is a plural.
    EXPECT_EQ(RepositoryCard::starCountText(1, QLocale::c()), QStringLiteral("1 star"));
    EXPECT_EQ(RepositoryCard::starCountText(0, QLocale::c()), QStringLiteral("0 stars"));
    // The locale affects the digit grouping alone, and the word stays English. 12345 gets a comma
    // in English and a no-break space in Russian, so the number cannot be split across two lines.
    EXPECT_EQ(RepositoryCard::starCountText(12345, QLocale(QLocale::English)), QStringLiteral("12,345 stars"));
    EXPECT_EQ(RepositoryCard::starCountText(12345, QLocale(QLocale::Russian)),
              QStringLiteral("12") + QChar(0x00A0) + QStringLiteral("345 stars"));
}

// The colour at an avatar's centre as the page draws it.
QColor avatarCentre(QAbstractButton* avatar)
{
    // The widget is really rendered for this, so the colour proves what is painted and not merely
    // that an image was received.
    return avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2);
}

// The header's card as the General tab feeds it: the fetch starts when the page is shown,
// the spinner stands in for the count meanwhile, then count, stargazers newest first and
// their avatars arrive; an avatar that fails keeps its grey placeholder.
TEST_F(PageTest, RepositoryCardShowsTheFetchedStarsAndAvatars)
{
    // The server is set up before the page opens, because showing the page starts the fetch. The
    // users have the ids 1 to 3 and are listed newest first, so the failing user 2 ends up at
    // avatars[1].
    fixture.github.setStargazerCount(3);
    fixture.github.failAvatar(2);
    open();
    RepositoryCard* card = page->repositoryCard();
    // These checks run before the test waits for the reply, so they see the card in its loading
    // state.
    EXPECT_TRUE(card->showsSpinner()) << "a running fetch";
    EXPECT_FALSE(card->countText().has_value());
    EXPECT_TRUE(card->stargazerStrip()->isHidden());

    ASSERT_TRUE(waitFor([&] { return !card->showsSpinner(); }));
    settle();
    EXPECT_EQ(card->countText(), std::optional<QString>(RepositoryCard::starCountText(3)));
    ASSERT_FALSE(card->stargazerStrip()->isHidden());
    const QList<QAbstractButton*> avatars = card->stargazerAvatars();
    // This has to stop the test when it fails, because the entries 0 to 2 are used directly below.
    ASSERT_EQ(avatars.size(), 3);
    QList<qint64> ids;
    for (QAbstractButton* avatar : avatars)
        ids << avatar->property("userID").toLongLong();
    EXPECT_EQ(ids, (QList<qint64>{3, 2, 1}));

    // The images arrive separately from the count, so the end of the spinner does not mean that
    // they are there.
    ASSERT_TRUE(waitFor([&] {
        return RepositoryCard::showsImage(avatars[0]) && RepositoryCard::showsImage(avatars[2]) &&
               RepositoryCard::showsImage(card->ownerAvatar());
    })) << "the owner's and the stargazers' images load";
    // A failed avatar changes nothing visible, so there is no state to wait for. The test waits
    // until the server has received the request and then settles; without this, a missing image
    // could simply mean that the answer had not come yet.
    ASSERT_TRUE(waitFor([&] {
        for (const FakeGitHubServer::Request& request : fixture.github.requests())
            if (request.path == "/avatars/u/2")
                return true;
        return false;
    }));
    settle();
    EXPECT_FALSE(RepositoryCard::showsImage(avatars[1])) << "a failed image keeps the placeholder";
    for (const FakeGitHubServer::Request& request : fixture.github.requests()) {
        if (request.path.startsWith("/avatars/u/")) {
            EXPECT_EQ(request.query, "v=4&s=44") << "thumbnails are asked for at 44 px";
        }
    }

    const QColor loaded = avatarCentre(avatars[0]);
    const QColor expected = FakeGitHubServer::avatarColour(3);
    // A few degrees of hue are allowed for scaling and drawing. The placeholder is judged by its
    // saturation instead, because a pure grey has no hue to compare.
    EXPECT_LT(std::abs(loaded.hue() - expected.hue()), 6) << loaded.name().toStdString();
    EXPECT_LT(avatarCentre(avatars[1]).saturation(), 30) << "grey placeholder";

    // The last avatar belongs to user 1, the oldest stargazer, so the link also shows that each
    // button kept its own user after the sorting.
    avatars[2]->click();
    EXPECT_EQ(fixture.links.webPages, QList<QUrl>{QUrl("https://github.example/user1")});

    // Any redraw of the page keeps the buttons and their images.
    state->setCustomVocabulary(QStringLiteral("Zerb"));
    settle();
    // The lists hold pointers, so equality means that the very same buttons are still there, not
    // new ones that look alike.
    EXPECT_EQ(card->stargazerAvatars(), avatars);
    EXPECT_TRUE(RepositoryCard::showsImage(avatars[0]));

    // Shown again within the cache's 300 s: no request, the values at once.
    const qsizetype requests = fixture.github.requestsTo(FakeGitHubServer::Endpoint::repository).size();
    page->hide();
    page->show();
    settle();
    EXPECT_EQ(fixture.github.requestsTo(FakeGitHubServer::Endpoint::repository).size(), requests);
    EXPECT_FALSE(card->showsSpinner());
    EXPECT_EQ(card->countText(), std::optional<QString>(RepositoryCard::starCountText(3)));
}

TEST_F(PageTest, StargazerTooltipsShowTheLoginAsPlainText)
{
    // The login is full of markup, so any place that treats it as rich text shows something else.
    // It must not contain a double quote or a backslash, since it is put into the JSON below
    // without escaping.
    const QString login = QStringLiteral("<b>bold</b> & <i>x</i>");
    fixture.github.setStargazerCount(1);
    QByteArray user = R"({"id":9,"login":")" + login.toUtf8() +
                      R"(","avatar_url":"https://avatars.example/u/9","html_url":"https://github.example/u9"})";
    // Only the stargazer list is scripted; the count still comes from the server's own repository
    // reply, which the line above sets to 1.
    fixture.github.script(FakeGitHubServer::Endpoint::stargazers,
                          {200, R"([{"starred_at":"2024-01-01T00:00:00Z","user":)" + user + "}]"});
    open();
    RepositoryCard* card = page->repositoryCard();
    ASSERT_TRUE(waitFor([&] { return card->stargazerAvatars().size() == 1; }));
    const QString tip = card->stargazerAvatars()[0]->toolTip();
    // The tooltip renders rich text whenever it guesses so: what it shows must be the login itself.
    QTextDocument shown;
    // This makes the same choice as a Qt tooltip. An unescaped login would be read as HTML and
    // come out as "bold & x" without its tags, while an escaped one is decoded back to the full
    // login.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), login) << tip.toStdString();
}

TEST_F(PageTest, MicrophoneRowsMarkTheStoredDeviceByItsUid)
{
    // Both devices have the same name, so only the uid can tell the rows apart.
    fixture.audioInputs.devices = {{"usb-1", "Headset"}, {"usb-2", "Headset"}};
    struct Case {
        const char* stored;
        const char* markedUid; // "" marks no row
    };
    // An empty stored value counts as the default. A device that is no longer connected marks no
    // row at all, so the page does not claim that the default is selected when another uid is
    // stored.
    for (const Case c : {Case{"default", "default"}, Case{"", "default"}, Case{"usb-2", "usb-2"}, Case{"gone", ""}}) {
        SCOPED_TRACE(c.stored);
        page.reset();
        fixture.state.reset();
        state = &fixture.make();
        state->setSelectedMicrophoneID(QString::fromUtf8(c.stored));
        open();
        // findChildren returns the buttons in the order of the widget's children, which is why the
        // default row can be expected at index 0.
        const QList<QAbstractButton*> buttons = find("microphoneRows")->findChildren<QAbstractButton*>();
        ASSERT_EQ(buttons.size(), 3) << "the default row and one row per device, same names included";
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("По умолчанию"));
        for (const QAbstractButton* button : buttons)
            EXPECT_EQ(button->property("selected").toBool(),
                      button->property("uid").toString() == QString::fromUtf8(c.markedUid))
                << button->property("uid").toString().toStdString();
    }
    // The row is looked up anew for every use, so no pointer is kept across a redraw that might
    // replace the buttons.
    auto rowFor = [&](const QString& uid) -> QAbstractButton* {
        for (QAbstractButton* button : find("microphoneRows")->findChildren<QAbstractButton*>())
            if (button->property("uid").toString() == uid)
                return button;
        return nullptr;
    };
    ASSERT_TRUE(rowFor("usb-1"));
    rowFor("usb-1")->click();
    // The uid is stored during the click itself, before any events run. The marks on the rows are
    // checked only after settling.
    EXPECT_EQ(fixture.stored().value("selected_microphone_id"), QStringLiteral("usb-1")) << "the uid, not the name";
    settle();
    EXPECT_TRUE(rowFor("usb-1")->property("selected").toBool());
    EXPECT_FALSE(rowFor("usb-2")->property("selected").toBool());
    rowFor("default")->click();
    EXPECT_EQ(fixture.stored().value("selected_microphone_id"), QStringLiteral("default"));
}

TEST_F(PageTest, PreviewJudgesTheSystemOutputBeforePlaying)
{
    struct Case {
        const char* name;
        bool hasOutput;
        bool muted;
        std::optional<float> volume;
        bool hint;
    };
    // The hint appears when the output is muted or its volume is below 0.1: 0.09 shows it, 0.1
    // does not. An unreadable volume is not taken for silence. Without an output device there is
    // no hint, even though that case is also muted and at zero.
    const Case cases[] = {
        {"audible", true, false, 0.5f, false},
        {"muted", true, true, 0.5f, true},
        {"0.09", true, false, 0.09f, true},
        {"0.1", true, false, 0.1f, false},
        {"unreadable volume", true, false, std::nullopt, false},
        {"no output", false, true, 0.0f, false},
    };
    open();
    auto* preview = find<QPushButton>("previewSoundButton");
    // All cases share one page, so the hint must also go away again, as in the step from 0.09 to
    // 0.1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.audioStatus.hasDefaultOutput = c.hasOutput;
        fixture.audioStatus.muted = c.muted;
        fixture.audioStatus.volume = c.volume;
        fixture.sounds.played.clear();
        preview->click();
        settle();
        EXPECT_EQ(page->showMutedHint(), c.hint);
        EXPECT_EQ(!find("mutedHint")->isHidden(), c.hint);
        // The sound is played in every case, also when the hint says that it may not be heard. The
        // list is cleared before each press, so one entry means one sound for one press.
        ASSERT_EQ(fixture.sounds.played.size(), 1);
        EXPECT_EQ(fixture.sounds.played[0].name, QStringLiteral("Tink"));
    }
    // The last case left the fake without an output device, which suppresses the hint, so the
    // device has to be restored along with the muting.
    fixture.audioStatus.muted = true;
    fixture.audioStatus.hasDefaultOutput = true;
    preview->click();
    ASSERT_TRUE(page->showMutedHint());
    // Switching the alert sounds off clears the hint and disables the button and the volume row,
    // although the output is still muted.
    find<QCheckBox>("alertSoundsToggle")->click();
    settle();
    EXPECT_FALSE(page->showMutedHint());
    EXPECT_FALSE(preview->isEnabled());
    EXPECT_FALSE(find("volumeRow")->isEnabled());
    find<QCheckBox>("alertSoundsToggle")->click();
    settle();
    EXPECT_FALSE(page->showMutedHint()) << "switching sounds on again does not bring the hint back";
}

TEST_F(PageTest, VolumeAndDelayLabels)
{
    struct Case {
        float volume;
        const char* percent;
    };
    state = &fixture.make();
    open();
    // The percentage is cut and not rounded: 0.426 is 42.6 percent and shows as 42%. A plain cut
    // is risky for 0.7, since the nearest float lies slightly below it and could turn into 69; the
    // label must still say 70%.
    for (const Case c : {Case{0.0f, "0%"}, Case{0.426f, "42%"}, Case{0.7f, "70%"}, Case{1.0f, "100%"}}) {
        state->setSoundVolume(c.volume);
        settle();
        EXPECT_EQ(find<QLabel>("volumePercent")->text(), QString::fromLatin1(c.percent));
    }
    auto* slider = find<QSlider>("startDelaySlider");
    // One step is 25 ms, so 20 steps read as 500 ms and 3 steps as 75 ms.
    slider->setValue(20);
    settle();
    EXPECT_EQ(find<QLabel>("startDelayValue")->text(), QStringLiteral("500 ms"));
    slider->setValue(3);
    settle();
    EXPECT_EQ(find<QLabel>("startDelayValue")->text(), QStringLiteral("75 ms"));
}

TEST_F(PageTest, EditModeControlsFollowTheModeAndShowTheCollision)
{
    state = &fixture.make();
    // The state is given a collision in advance: edit mode's manual key is Option, and the hold
    // shortcut is the right Option key. As long as edit mode is off this does no harm, so the
    // message has to stay hidden at first.
    state->setCommandModeStyle(CommandModeStyle::manual);
    state->setCommandModeManualModifier(CommandModeManualModifier::option);
    state->shortcutPreferences().setHoldShortcut(ShortcutBinding::presetBinding(ShortcutPreset::rightOption));
    open();
    auto* message = find("commandModeValidationMessage");
    EXPECT_FALSE(find("commandModeStyleControl")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("commandModeModifierPicker")->isEnabled());
    EXPECT_TRUE(message->isHidden());

    find<QCheckBox>("commandModeToggle")->click();
    settle();
    EXPECT_TRUE(find("commandModeStyleControl")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("commandModeModifierPicker")->isEnabled());
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->findChild<QLabel*>("text")->text(),
              QStringLiteral("That modifier is already the hold shortcut."));
    // The collision is reported but not resolved: the stored modifier stays as it was, and the
    // choice is left to the user.
    EXPECT_EQ(state->commandModeManualModifier(), CommandModeManualModifier::option) << "the picker keeps the key";

    // The automatic style does not use the manual key, so the same collision no longer matters and
    // the message goes away together with the manual block.
    find<QAbstractButton>("commandModeStyle_automatic")->click();
    settle();
    EXPECT_TRUE(message->isHidden());
    EXPECT_FALSE(find("commandModeAutomaticCaption")->isHidden());
    EXPECT_TRUE(find("commandModeManualBlock")->isHidden());
}

TEST_F(PageTest, MicrophonePermissionRowTurnsGreenWhenTheRequestAnswers)
{
    fixture.permissions.microphone = Permissions::MicrophoneAuthorization::notDetermined;
    // The answer is set in advance, but the fake delivers it later. This lets the test look at the
    // page between the press and the answer.
    fixture.permissions.microphoneRequestAnswer = true;
    fixture.permissions.accessibility = false;
    open();
    EXPECT_FALSE(page->micPermissionGranted());
    EXPECT_EQ(fixture.permissions.microphoneRequests, 0) << "showing the page asks for nothing";
    auto* row = find("microphonePermissionRow");
    auto* grant = row->findChild<QPushButton*>("grantButton");
    EXPECT_FALSE(grant->isHidden());
    grant->click();
    // No events have run since the click, so the row must not turn green just because the button
    // was pressed.
    EXPECT_FALSE(page->micPermissionGranted()) << "the answer comes later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->micPermissionGranted(); }, 2000));
    settle();
    EXPECT_TRUE(grant->isHidden());
    EXPECT_FALSE(row->findChild<QWidget*>("granted")->isHidden());

    // This permission is changed through the state and not by a press, which shows that the row
    // follows the state while the page is open.
    state->permissionRequests().setHasAccessibility(true);
    settle();
    EXPECT_TRUE(find("accessibilityPermissionRow")->findChild<QPushButton*>("grantButton")->isHidden());
}

TEST_F(PageTest, TranscriptionDraftsFollowOutsideChangesWhileShown)
{
    open();
    // The typed text is a draft that the state does not know about. A change of the transcription
    // address from outside replaces it at once, without any events being run.
    page->transcriptionAPIURLInput().setValue(QStringLiteral("typed"));
    state->setTranscriptionAPIURL(QStringLiteral("https://stt.example/v1"));
    EXPECT_EQ(page->transcriptionAPIURLInput().value(), QStringLiteral("https://stt.example/v1"));
    // The base address behaves differently: its draft survives an outside change for as long as
    // the page stays shown.
    page->apiBaseURLInput().setValue(QStringLiteral("typed-base"));
    state->setApiBaseURL(QStringLiteral("https://other.example/v1"));
    EXPECT_EQ(page->apiBaseURLInput().value(), QStringLiteral("typed-base")) << "reloaded only when shown again";
}

TEST_F(PageTest, ProviderGroupStartsFoldedAndHostsTheForm)
{
    open();
    EXPECT_FALSE(page->advancedProviderSettingsExpanded());
    // The form does not exist until the group is unfolded, so callers must expect a null pointer
    // while it is folded.
    EXPECT_EQ(page->providerFields(), nullptr);
    find<QPushButton>("advancedProviderSettingsDisclosure")->click();
    EXPECT_TRUE(page->advancedProviderSettingsExpanded());
    ASSERT_NE(page->providerFields(), nullptr);
    // The form is also used outside this page; hosted here, it must come without the model
    // description.
    EXPECT_EQ(page->providerFields()->findChild<QLabel*>("modelDescription"), nullptr);
    auto* base = page->providerFields()->findChild<QLineEdit*>("apiBaseURLField");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->text(), state->apiBaseURL());
}

// With the muted hint hidden the Preview button keeps its own width instead of spanning
// the card; with the hint shown the hint takes the row's free space.
TEST_F(PageTest, PreviewKeepsItsWidthWhileTheHintIsHidden)
{
    open();
    auto* preview = find<QPushButton>("previewSoundButton");
    auto* hint = find("mutedHint");
    ASSERT_TRUE(preview && hint);
    ASSERT_TRUE(hint->isHidden());
    // Comparing with the size hint means that the layout gives the button no extra width, even
    // though nothing else takes up the row.
    EXPECT_EQ(preview->width(), preview->sizeHint().width());
    fixture.audioStatus.muted = true;
    preview->click();
    settle();
    ASSERT_FALSE(hint->isHidden());
    // The button must not change when the hint appears. The hint alone receives the remaining
    // space, which is why it has to end up wider than the button.
    EXPECT_EQ(preview->width(), preview->sizeHint().width());
    EXPECT_GT(hint->width(), preview->width());
}

} // namespace
