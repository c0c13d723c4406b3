// The settings sheet over fakes: the frame, that opening writes nothing and every control
// writes its one key, the microphone picker, launch at login through a real autostart
// entry, the sections' texts, and offscreen renders of every section.
#include "app/AppState.h"
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "processing/PrivacyPolicy.h"
#include "processing/StyleLearningService.h"
#include "settingssheet/AccountSection.h"
#include "settingssheet/BrandSettingsSheet.h"
#include "settingssheet/GeneralSection.h"
#include "settingssheet/SettingsRow.h"
#include "settingssheet/SettingsSidebarRow.h"
#include "settingssheet/SignOutButton.h"
#include "shortcuts/HotkeyConflictDetector.h"
#include "shortcuts/ShortcutBinding.h"
#include "support/AppLook.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/LayoutCheck.h"
#include "support/StyleLearningServiceTestAccess.h"
#include "ui/BrandMark.h"
#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

// QColor keeps sixteen bits a channel and compares all of them, so the checks against
// rowBackground() match only a colour built from equivalent fractions. The renders have eight bits
// a channel and go through near() instead.
QColor selectedRowFill()
{
    return QColor::fromRgbF(0.984f, 0.961f, 0.91f);
}

// Puts one sheet on top of the harness's fake app. A test sets up the fakes first, then calls
// open(), goes to a section with select() and looks up controls with find() or row(). Both lookups
// search the section on show, so controls have to be looked up again after a change of section.
struct SheetFixture : AppStateHarness {
    using AppStateHarness::AppStateHarness;
    std::unique_ptr<BrandSettingsSheet> sheet;
    QList<QUrl> opened;
    QStringList writtenKeys;

    // Members are destroyed in reverse order, so the two lists would go before the sheet, whose
    // openURL hook appends to one of them. Resetting the sheet here ends it while the lists and
    // the harness's state still exist.
    ~SheetFixture() { sheet.reset(); }

    // Makes the state only if there is none, so a test can put in an AppState of its own
    // beforehand. A further call replaces the sheet and keeps the state, which lets a test see the
    // same app through a newly built sheet.
    BrandSettingsSheet& open(SettingsSheetEnvironment env = {})
    {
        if (!state)
            make();
        // Replaces whatever hook the caller passed: links are collected in click order and no
        // browser is started.
        env.openURL = [this](const QUrl& url) { opened << url; };
        sheet = std::make_unique<BrandSettingsSheet>(*state, std::move(env));
        sheet->show();
        QCoreApplication::processEvents();
        // Connected after the sheet is up, so the list holds later writes only. Each call of
        // open() connects once more, so the tests that compare writtenKeys open the sheet a single
        // time.
        QObject::connect(defaults.defaults.get(), &UserDefaults::valueChanged,
                         [this](const QString& key) { writtenKeys << key; });
        return *sheet;
    }

    // Goes through a real click on the sidebar row, as a user would, and then lets pending events
    // run so that the new section is in place when the caller looks into it.
    void select(SettingsSection section)
    {
        SettingsSidebarRow* row = sheet->sidebarRow(section);
        EXPECT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // A miss is recorded as a failure but does not end the test, and the result is then null, so a
    // caller that goes on to use it should assert on it first. Parts of the frame, such as the
    // footer or the close button, lie outside the section body and are looked up on the sheet
    // itself.
    template <typename W> W* find(const QString& name) const
    {
        W* w = sheet->sectionBody()->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }

    // The row (of the current section) whose title is `title`.
    SettingsRow* row(const QString& title) const
    {
        // Titles are compared in full and the first match wins.
        for (SettingsRow* r : sheet->sectionBody()->findChildren<SettingsRow*>())
            if (r->title() == title)
                return r;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
};

// ----- frame

TEST(SettingsSection, RawValuesAreExactAndGroupsKeepTheirOrder)
{
    // The names are matched without trimming or folding of case: a capital letter or a trailing
    // space already gives no section.
    EXPECT_EQ(SettingsSections::fromRawValue("zerbCoding"), SettingsSection::zerbCoding);
    EXPECT_EQ(SettingsSections::fromRawValue("General"), std::nullopt);
    EXPECT_EQ(SettingsSections::fromRawValue("general "), std::nullopt);
    for (SettingsSection s : SettingsSections::allCases())
        EXPECT_EQ(SettingsSections::fromRawValue(SettingsSections::rawValue(s)), s);
    // The two sidebar groups joined together must give the full list in its order. A new section
    // that is added to neither group, or in another place, fails here.
    EXPECT_EQ(SettingsSections::settingsGroup() + SettingsSections::accountGroup(), SettingsSections::allCases());
    EXPECT_EQ(SettingsSections::accountGroup().last(), SettingsSection::privacy);
}

TEST(SettingsSheetFrame, OpensOnGeneralAndARowSwitchesEyebrowTitleAndBody)
{
    SheetFixture f;
    BrandSettingsSheet& sheet = f.open();
    // The pixel positions sampled in the render tests rest on this size.
    EXPECT_EQ(sheet.size(), QSize(940, 640));
    EXPECT_EQ(sheet.selected(), SettingsSection::general);
    EXPECT_EQ(sheet.eyebrowText(), QStringLiteral("НАСТРОЙКИ · РАЗДЕЛ"));
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Общие"));
    EXPECT_TRUE(qobject_cast<GeneralSection*>(sheet.sectionBody()));
    EXPECT_EQ(sheet.sidebarRow(SettingsSection::general)->rowBackground(), selectedRowFill());

    f.select(SettingsSection::privacy);
    EXPECT_EQ(sheet.eyebrowText(), QStringLiteral("АККАУНТ · РАЗДЕЛ"));
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Приватность"));
    EXPECT_EQ(sheet.sectionBody()->objectName(), "section_privacy");
    EXPECT_EQ(sheet.sidebarRow(SettingsSection::general)->rowBackground(), QColor(Qt::transparent));
    EXPECT_EQ(sheet.sidebarRow(SettingsSection::privacy)->rowBackground(), selectedRowFill());

    f.select(SettingsSection::team);
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Команда"));
    QLabel* placeholder = f.find<QLabel>("placeholderTitle");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Скоро"));
}

TEST(SettingsSheetFrame, EscapeAndTheCloseButtonCloseAndTheNextOpeningShowsGeneral)
{
    SheetFixture f;
    BrandSettingsSheet& sheet = f.open();
    // Round 0 closes with Escape, round 1 with the button; both have to end in the same state.
    for (int way = 0; way < 2; ++way) {
        // open() shows the widget directly and leaves the state's flag alone, so the flag is set
        // here; otherwise finding it false after closing would prove nothing.
        f.state->setShowSettingsSheet(true);
        f.select(SettingsSection::plans);
        ASSERT_EQ(sheet.selected(), SettingsSection::plans);
        if (way == 0)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet.findChild<QAbstractButton*>("closeSettingsSheet"), Qt::LeftButton);
        EXPECT_FALSE(f.state->showSettingsSheet()) << way;
        // The sheet object is the same one as before, still left on Plans when it was closed.
        // Raising the flag again is what must take it back to General.
        f.state->setShowSettingsSheet(true);
        EXPECT_EQ(sheet.selected(), SettingsSection::general) << way;
    }
}

// The sheet shows the app's BrandMark (the ink disc of the main window's sidebar) and the
// main window's slim scroll bar, without Qt's arrows, on the Plans section that scrolls.
TEST(SettingsSheetFrame, TheMarkAndTheScrollBarAreTheMainWindows)
{
    SheetFixture f;
    BrandSettingsSheet& sheet = f.open();
    sheet.resize(sheet.minimumSize());
    f.select(SettingsSection::plans);
    QCoreApplication::processEvents();
    auto* mark = sheet.findChild<BrandMark*>();
    ASSERT_TRUE(mark);
    const QImage image = sheet.grab().toImage();
    // Samples on the mark's vertical axis, a fifth of the way down, where the disc is expected to
    // show its plain ink. The tolerance of 20 a channel leaves room for blending.
    const QColor disc = image.pixelColor(mark->mapTo(&sheet, QPoint(mark->width() / 2, mark->height() / 5)));
    EXPECT_LE(std::max({std::abs(disc.red() - ZerbKorvelTheme::ink().red()),
                        std::abs(disc.green() - ZerbKorvelTheme::ink().green()),
                        std::abs(disc.blue() - ZerbKorvelTheme::ink().blue())}),
              20)
        << disc.name().toStdString();
    auto* scroll = sheet.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The style is asked for the arrows' rectangles through an option filled in by hand. The
    // maximum is raised to at least 100 so that the bar has a range to scroll even if the section
    // happens to fit. A height of 0 means that the arrow takes no room.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = std::max(bar->maximum(), 100);
    option.rect = QRect(0, 0, bar->sizeHint().width(), 300);
    for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_EQ(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).height(), 0) << arrow;
    EXPECT_LE(bar->sizeHint().width(), 10);
}

TEST(SettingsSheetFrame, HoverFillsOnlyAnUnselectedRow)
{
    SheetFixture f;
    BrandSettingsSheet& sheet = f.open();
    SettingsSidebarRow* system = sheet.sidebarRow(SettingsSection::system);
    // The event is sent straight to the row, so the result does not depend on where the pointer of
    // the test machine is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(system, &enter);
    EXPECT_EQ(system->rowBackground(), QColor::fromRgbF(0, 0, 0, 0.03f));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(system, &leave);
    EXPECT_EQ(system->rowBackground(), QColor(Qt::transparent));
    SettingsSidebarRow* general = sheet.sidebarRow(SettingsSection::general);
    QApplication::sendEvent(general, &enter);
    // The pointer is over the selected row now, and its fill still wins over the hover tint.
    EXPECT_EQ(general->rowBackground(), selectedRowFill());
}

TEST(SettingsSheetFrame, FooterShowsTheVersionStringOrOnePointZero)
{
    // What counts is the type and not the content: a string is shown as it is, even an empty one,
    // while a missing entry and the number 7 both fall back to 1.0.
    const struct {
        QVariant version;
        const char* shown;
    } cases[] = {{QVariant(), "1.0"},
                 {QVariant(QStringLiteral("2.3")), "2.3"},
                 {QVariant(QString("")), ""},
                 {QVariant(7), "1.0"}};
    for (const auto& c : cases) {
        SheetFixture f;
        SettingsSheetEnvironment env;
        QVariantMap info{{"CFBundleDisplayName", "ЗербКорвел"}};
        // An invalid variant stands for a bundle without the entry, so the key is left out
        // altogether rather than inserted with an empty value.
        if (c.version.isValid())
            info.insert("CFBundleShortVersionString", c.version);
        env.bundleInfo = BundleInfo(info);
        BrandSettingsSheet& sheet = f.open(env);
        EXPECT_EQ(sheet.findChild<QLabel*>("sidebarFooter")->text(), QStringLiteral("ЗербКорвел v") + c.shown);
    }
}

// ----- writes

TEST(SettingsSheetWrites, OpeningAnySectionWritesNothing)
{
    SheetFixture f;
    f.open();
    f.state->setStyleLearningEnabled(true); // so the count row is built too
    // Turning style learning on is itself a write, so the list is cleared and the save count read
    // only after it.
    f.writtenKeys.clear();
    const int saves = f.defaults.storage->saveCount;
    for (SettingsSection s : SettingsSections::allCases()) {
        f.select(s);
        QCoreApplication::processEvents();
    }
    // The sheet already opened on General, and a click on the selected row builds nothing. Coming
    // back from another section makes sure that General too is built while writes are being
    // watched.
    f.select(SettingsSection::general);
    EXPECT_TRUE(f.writtenKeys.isEmpty()) << f.writtenKeys.join(", ").toStdString();
    EXPECT_EQ(f.defaults.storage->saveCount, saves);
    EXPECT_EQ(f.loginItems.registerCalls + f.loginItems.unregisterCalls, 0);
}

TEST(SettingsSheetWrites, EachControlWritesItsOneKey)
{
    // One row of the table: where the control is, how it is operated, and the key and value that
    // have to be stored afterwards.
    struct Case {
        SettingsSection section;
        const char* control;
        int comboIndex; // -1: a click on a toggle
        const char* key;
        QVariant value;
    };
    // A toggle's expected value is the reverse of its default, since one click flips it. In the
    // microphone picker index 0 is the system default, so index 1 is the first device. The overlay
    // picker's index 0 is what a new installation shows anyway, yet choosing it still has to write
    // the key.
    const Case cases[] = {
        {SettingsSection::general, "microphonePicker", 1, "selected_microphone_id", QStringLiteral("usb-1")},
        {SettingsSection::system, "menuBarIconToggle", -1, "show_menu_bar_icon", false},
        {SettingsSection::system, "overlayStylePicker", 1, "use_compact_overlay", false},
        {SettingsSection::system, "overlayStylePicker", 0, "use_compact_overlay", true},
        {SettingsSection::zerbCoding, "variableRecognitionToggle", -1, "zerb_coding_variable_recognition", true},
        {SettingsSection::zerbCoding, "fileTaggingToggle", -1, "zerb_coding_file_tagging", false},
        {SettingsSection::zerbCoding, "styleLearningToggle", -1, "style_learning_enabled", true},
        {SettingsSection::privacy, "privacyModeToggle", -1, "privacy_mode", true},
        {SettingsSection::privacy, "contextAwarenessToggle", -1, "context_awareness", false},
    };
    for (const Case& c : cases) {
        // Every case gets a new fixture, so each control starts from the defaults and no earlier
        // write can hide a missing one.
        SheetFixture f;
        f.audioInputs.devices = {{"usb-1", "USB Mic"}};
        f.open();
        f.select(c.section);
        f.writtenKeys.clear();
        if (c.comboIndex < 0) {
            auto* toggle = f.find<QAbstractButton>(c.control);
            ASSERT_TRUE(toggle);
            QTest::mouseClick(toggle, Qt::LeftButton);
        } else {
            auto* combo = f.find<QComboBox>(c.control);
            ASSERT_TRUE(combo);
            combo->setCurrentIndex(c.comboIndex);
            // Qt emits activated() when a user picks an entry and not when code sets the index, so
            // it is sent by hand after the index has been changed.
            Q_EMIT combo->activated(c.comboIndex);
        }
        QCoreApplication::processEvents();
        // The whole list is compared, so a second key, or the same key written twice, fails as
        // well.
        EXPECT_EQ(f.writtenKeys, QStringList{c.key}) << c.control;
        EXPECT_EQ(f.stored().value(c.key), c.value) << c.control;
        EXPECT_FALSE(f.stored().contains("local_storage"));
    }
}

TEST(SettingsSheetWrites, LaunchAtLoginGoesToTheLoginItemAndAFailureShowsTheRealState)
{
    SheetFixture f;
    f.open();
    f.select(SettingsSection::system);
    auto* toggle = f.find<QAbstractButton>("launchAtLoginToggle");
    ASSERT_TRUE(toggle);
    // The fake login item starts out unregistered, so the first click below registers and the
    // second one unregisters.
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.loginItems.registerCalls, 1);
    EXPECT_TRUE(f.state->loginItem().launchAtLogin());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(f.writtenKeys.isEmpty()) << "not a preference";

    // From here on the fake refuses to unregister. The click first flips the toggle off, and the
    // sheet has to turn it on again because the entry is still registered.
    f.loginItems.failUnregister = true;
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.loginItems.unregisterCalls, 1);
    EXPECT_TRUE(f.state->loginItem().launchAtLogin());
    EXPECT_TRUE(toggle->isChecked()) << "back to what the login item reports";
}

// The toggle against the real autostart entry: written, parsed back, and refused when its
// folder cannot be made (a file stands in its place, which stops root as well).
TEST(SettingsSheetSystem, LaunchAtLoginWritesAnAutostartEntryThatReadsBack)
{
    ScopedXdgHome home;
    // A folder with spaces and a dollar sign and a file name in backticks: characters that need
    // quoting or escaping in the Exec line of a desktop entry.
    const QString odd = home.path() + "/Zerb Korvel $dir/`app`";
    QDir().mkpath(QFileInfo(odd).path());
    // A link to the running test program, so that the odd path leads to an executable that exists.
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), odd));
    for (bool blocked : {false, true}) {
        const QString folder = home.path() + (blocked ? "/blocked" : "/config") + "/autostart";
        if (blocked) {
            QDir().mkpath(home.path() + "/blocked");
            QFile file(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString entry = folder + "/app.zerbkorvel.ZerbKorvel.desktop";
        // Declared before the fixture and so destroyed after it: the AppState inside the fixture
        // works through a pointer to this item.
        XdgAutostartLoginItem item(entry, odd, "ZerbKorvel");
        SheetFixture f;
        Platform p = f.platform();
        // The harness's platform is kept except for the login item. The state is made here, before
        // open(), which then finds it and does not make one with the fake.
        p.loginItems = &item;
        f.state = std::make_unique<AppState>(p);
        f.open();
        f.select(SettingsSection::system);
        auto* toggle = f.find<QAbstractButton>("launchAtLoginToggle");
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCoreApplication::processEvents();
        // The item, the toggle and the state are asked separately: all three must say enabled in
        // the free folder and not enabled in the blocked one.
        EXPECT_EQ(item.status() == LoginItemService::ItemStatus::Enabled, !blocked) << blocked;
        EXPECT_EQ(toggle->isChecked(), !blocked) << blocked;
        EXPECT_EQ(f.state->loginItem().launchAtLogin(), !blocked) << blocked;
        if (!blocked) {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The newlines on both sides make sure that Exec is a complete line of its own. The
            // expected text comes from execLine() itself, so this checks that the entry carries
            // that line, not how the quoting is done.
            EXPECT_TRUE(
                QString::fromUtf8(file.readAll()).contains("\nExec=" + XdgAutostartLoginItem::execLine(odd) + "\n"));
            // The second click has to remove the file, not just mark the entry as disabled.
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_FALSE(QFile::exists(entry));
            EXPECT_FALSE(toggle->isChecked());
        }
    }
}

// ----- general section

TEST(SettingsSheetGeneral, AStoredMicrophoneThatIsUnpluggedReadsAsTheSystemDefaultAndStaysStored)
{
    // The preset stands for an earlier choice: the device usb-1 is stored, but only the built-in
    // microphone is connected.
    SheetFixture f(QVariantMap{{"selected_microphone_id", "usb-1"}});
    f.audioInputs.devices = {{"builtin", "Built-in"}};
    f.open();
    auto* picker = f.find<QComboBox>("microphonePicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(f.row("Микрофон")->subtitle(), QStringLiteral("По умолчанию (системный)"));
    // The system default and the built-in device; the missing microphone gets no entry of its own.
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentIndex(), -1) << "no option matches the stored device";
    EXPECT_EQ(f.stored().value("selected_microphone_id"), "usb-1");

    f.audioInputs.connectDevice({"usb-1", "USB Mic"});
    // Two rounds, so that work posted while the first one runs is done before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.row("Микрофон")->subtitle(), QStringLiteral("По умолчанию USB Mic"));
    EXPECT_EQ(picker->currentText(), "USB Mic");
    // Plugging the device in changes only what is shown. The stored choice was never given up, so
    // there is nothing to write.
    EXPECT_TRUE(f.writtenKeys.isEmpty());
}

TEST(SettingsSheetGeneral, DefaultMicrophoneAndTwoDevicesOfOneName)
{
    SheetFixture f;
    // Both devices have the same name, so the picker has to tell them apart by entry and
    // identifier. A lookup by the text "Mic" could not distinguish "a" from "b".
    f.audioInputs.devices = {{"a", "Mic"}, {"b", "Mic"}};
    f.open();
    auto* picker = f.find<QComboBox>("microphonePicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), QStringLiteral("По умолчанию"));
    EXPECT_EQ(f.row("Микрофон")->subtitle(), QStringLiteral("По умолчанию (системный)"));
    ASSERT_EQ(picker->count(), 3);
    // Entry 0 is the system default, so index 2 is the second device, "b".
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.stored().value("selected_microphone_id"), "b");
    EXPECT_EQ(f.row("Микрофон")->subtitle(), QStringLiteral("По умолчанию Mic"));
}

TEST(SettingsSheetGeneral, ConflictWarningFollowsTheHoldShortcut)
{
    SheetFixture f;
    f.open();
    QWidget* warning = f.find<QWidget>("shortcutConflictWarning");
    ASSERT_TRUE(warning);
    // isVisibleTo() tells whether the warning would show within the sheet, whatever the state of
    // the window itself.
    EXPECT_FALSE(warning->isVisibleTo(f.sheet.get()));
    EXPECT_EQ(f.row("Сочетания клавиш")->subtitle(), QStringLiteral("Удерживай Menu и говори."));

    // The desktop named by the session decides whose shortcut it is.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    // Space with the option modifier, which the list for KDE Plasma assigns to KRunner.
    const ShortcutBinding krunner(VirtualKeyCode{49}, QStringLiteral("Space"), ShortcutModifiers::option(),
                                  ShortcutBindingKind::key, std::nullopt, std::nullopt);
    f.state->shortcutPreferences().setHoldShortcut(krunner);
    // The events run while the variable still says KDE. Restoring it earlier could let the check
    // see the test machine's own desktop.
    QCoreApplication::processEvents();
    // qgetenv gives an empty value for a variable that is not set, so in that case it is removed
    // again instead of being left behind as an empty one.
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    EXPECT_TRUE(warning->isVisibleTo(f.sheet.get()));
    EXPECT_EQ(f.find<QLabel>("shortcutConflictMessage")->text(),
              "«" + krunner.displayName() +
                  "» занято — KDE Plasma. Скорее всего конфликтует с «KRunner». "
                  "Возможно, диктовка не будет срабатывать.");

    // A disabled shortcut cannot collide with anything, so the warning has to go away. The
    // subtitle simply puts in the binding's display name, here "Disabled".
    f.state->shortcutPreferences().setHoldShortcut(ShortcutBinding::disabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(warning->isVisibleTo(f.sheet.get()));
    EXPECT_EQ(f.row("Сочетания клавиш")->subtitle(), QStringLiteral("Удерживай Disabled и говори."));
}

TEST(SettingsSheetGeneral, ChangeOpensTheEditorAndDoneClosesIt)
{
    SheetFixture f;
    f.open();
    // Kept so that the section can be compared with the one on show later; a different pointer
    // would mean that the section had been rebuilt.
    auto* general = qobject_cast<GeneralSection*>(f.sheet->sectionBody());
    auto* button = f.find<QAbstractButton>("shortcutEditButton");
    ASSERT_TRUE(general && button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(general->isShortcutEditorOpen());
    EXPECT_EQ(button->text(), QStringLiteral("Готово"));
    EXPECT_EQ(f.row("Сочетания клавиш")->subtitle(), QStringLiteral("Выбери клавишу из списка или захвати свою."));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(general->isShortcutEditorOpen());
    EXPECT_EQ(button->text(), QStringLiteral("Изменить"));

    // Opened again so that the two ways of selecting General can be told apart: clicking its row
    // while it is on show, and coming back from another section.
    QTest::mouseClick(button, Qt::LeftButton);
    f.select(SettingsSection::general);
    EXPECT_EQ(f.sheet->sectionBody(), general) << "a click on the selected row builds nothing anew";
    EXPECT_TRUE(general->isShortcutEditorOpen()) << "and leaves the open editor open";
    f.select(SettingsSection::system);
    f.select(SettingsSection::general);
    // Asks the sheet for its body once more, because the section that `general` points to was left
    // when System was selected.
    EXPECT_FALSE(qobject_cast<GeneralSection*>(f.sheet->sectionBody())->isShortcutEditorOpen())
        << "a new section starts with the editor closed";
}

// ----- system, coding and privacy sections

TEST(SettingsSheetSections, DefaultsShowWhenNothingIsStored)
{
    SheetFixture f;
    f.open();
    f.select(SettingsSection::system);
    EXPECT_TRUE(f.find<QAbstractButton>("menuBarIconToggle")->isChecked());
    EXPECT_EQ(f.find<QComboBox>("overlayStylePicker")->currentText(), QStringLiteral("Компактный"));
    EXPECT_EQ(f.row("Стиль виджета записи")->subtitle(),
              QStringLiteral("Компактный — узкая пилюля у верхнего края экрана."));
    f.select(SettingsSection::zerbCoding);
    EXPECT_FALSE(f.find<QAbstractButton>("variableRecognitionToggle")->isChecked());
    EXPECT_TRUE(f.find<QAbstractButton>("fileTaggingToggle")->isChecked());
    // The row is looked up successfully even though learning is off: it exists in the section and
    // is only hidden.
    EXPECT_FALSE(f.find<QWidget>("signalCountRow")->isVisibleTo(f.sheet.get()));
    f.select(SettingsSection::privacy);
    EXPECT_FALSE(f.find<QAbstractButton>("privacyModeToggle")->isChecked());
    EXPECT_TRUE(f.find<QAbstractButton>("contextAwarenessToggle")->isChecked());
    EXPECT_EQ(f.find<QLabel>("storageValue")->text(), QStringLiteral("Локально"));
}

TEST(SettingsSheetSections, CardStyleSubtitleFollowsThePicker)
{
    // Stored before the sheet is built, so this covers the reading of the key; the table of
    // controls above covers the writing.
    SheetFixture f(QVariantMap{{"use_compact_overlay", false}});
    f.open();
    f.select(SettingsSection::system);
    EXPECT_EQ(f.find<QComboBox>("overlayStylePicker")->currentText(), QStringLiteral("Карточка"));
    EXPECT_EQ(f.row("Стиль виджета записи")->subtitle(),
              QStringLiteral("Карточка — спускается от верхнего края экрана во время записи."));
}

TEST(SettingsSheetSections, SignalCountIsReadFromTheLogWhileLearningIsOn)
{
    SheetFixture f;
    // The state is made ahead of the sheet so that each round can put the log in place before the
    // section with the count is built.
    f.make();
    const std::optional<QString> file = StyleLearningServiceTestAccess::storageURL();
    ASSERT_TRUE(file);
    // No file, a file that cannot be parsed and a log of two entries. The first two count as 0
    // rather than as an error.
    const struct {
        QByteArray content;
        const char* count;
    } cases[] = {{{}, "0"},
                 {"not json", "0"},
                 {R"([{"timestamp":1,"surface":"other","raw":"a","cleaned":"A"},)"
                  R"({"timestamp":2,"surface":"work","raw":"b","cleaned":"B"}])",
                  "2"}};
    for (const auto& c : cases) {
        QFile::remove(*file);
        if (!c.content.isEmpty()) {
            QFile out(*file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        // Each round ends with learning switched off by the click below, and the state is kept
        // from round to round, so it has to be switched on again here.
        f.state->setStyleLearningEnabled(true);
        f.open();
        f.select(SettingsSection::zerbCoding);
        EXPECT_TRUE(f.find<QWidget>("signalCountRow")->isVisibleTo(f.sheet.get()));
        EXPECT_EQ(f.find<QLabel>("signalCount")->text(), c.count);
        // A signal added on disk shows after the next published change of the state, of
        // whatever it is.
        QFile::remove(*file);
        {
            QFile out(*file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(R"([{"timestamp":1,"surface":"other","raw":"a","cleaned":"A"},)"
                      R"({"timestamp":2,"surface":"work","raw":"b","cleaned":"B"},)"
                      R"({"timestamp":3,"surface":"work","raw":"c","cleaned":"C"}])");
        }
        // Appending a character makes sure that the text really differs from the one before, in
        // every round, so that a change is published. Nothing else tells the sheet that the file
        // has changed.
        f.state->setScratchpadText(f.state->scratchpadText() + QStringLiteral("x"));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.find<QLabel>("signalCount")->text(), QStringLiteral("3")) << c.count;
        // One click turns learning off; the row with the count has to disappear with it, without
        // the section being left.
        QTest::mouseClick(f.find<QAbstractButton>("styleLearningToggle"), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.find<QWidget>("signalCountRow")->isVisibleTo(f.sheet.get()));
    }
}

// ----- account and plans without a session

TEST(SettingsSheetAccount, WithoutASessionThePlaceholdersShowAndSignOutIsDimmed)
{
    SheetFixture f;
    f.open();
    f.select(SettingsSection::account);
    EXPECT_EQ(f.find<QLabel>("accountName")->text(), QStringLiteral("не указано"));
    EXPECT_EQ(f.find<QLabel>("accountEmail")->text(), QStringLiteral("—"));
    EXPECT_EQ(f.find<QLabel>("accountPlan")->text(), QStringLiteral("Free · 10 минут в месяц"));
    EXPECT_EQ(f.find<QLabel>("accountUsage")->text(), QStringLiteral("0.0 из 10 минут"));
    auto* signOut = f.find<SignOutButton>("signOutButton");
    EXPECT_FALSE(signOut->isEnabled());
    // The dimming is read from the button itself, as a disabled state alone would not show that it
    // is drawn differently.
    EXPECT_DOUBLE_EQ(signOut->drawnOpacity(), 0.4);
    // Both links lead to the account page, so the list at the end starts with the same address
    // twice, followed by the pricing page from the Plans section. It is compared in click order.
    QTest::mouseClick(f.find<QAbstractButton>("passwordLink"), Qt::LeftButton);
    QTest::mouseClick(f.find<QAbstractButton>("managePlanButton"), Qt::LeftButton);
    f.select(SettingsSection::plans);
    EXPECT_TRUE(f.find<QWidget>("planRow_FREE")->property("isCurrent").toBool());
    EXPECT_FALSE(f.find<QWidget>("planRow_PRO")->property("isCurrent").toBool());
    // Searched directly and not through find(), which would report the expected absence as a
    // failure.
    EXPECT_FALSE(f.sheet->sectionBody()->findChild<QWidget*>("autoChargeBlock"));
    QTest::mouseClick(f.find<QAbstractButton>("changePlanButton"), Qt::LeftButton);
    EXPECT_EQ(f.opened, (QList<QUrl>{QUrl("https://zerbkorvel.app/account"), QUrl("https://zerbkorvel.app/account"),
                                     QUrl("https://zerbkorvel.app/#pricing")}));
}

// The sheet's links follow the one product-site setting, as the main window's do.
TEST(SettingsSheetAccount, TheLinksFollowTheConfiguredSite)
{
    // The expected links are listed in click order: the account page first, then the pricing
    // anchor.
    struct Case {
        const char* site;
        QList<QUrl> expected;
    };
    // An empty setting counts as none and leads to the product's own site, so it must not produce
    // links without a host.
    const Case cases[] = {
        {"http://127.0.0.1:8123", {QUrl("http://127.0.0.1:8123/account"), QUrl("http://127.0.0.1:8123/#pricing")}},
        {"", {QUrl("https://zerbkorvel.app/account"), QUrl("https://zerbkorvel.app/#pricing")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        // Set before the fixture is made, so that it applies however early the app reads the site.
        qputenv("ZK_SITE_URL", c.site);
        SheetFixture f;
        f.open();
        f.select(SettingsSection::account);
        QTest::mouseClick(f.find<QAbstractButton>("managePlanButton"), Qt::LeftButton);
        f.select(SettingsSection::plans);
        QTest::mouseClick(f.find<QAbstractButton>("changePlanButton"), Qt::LeftButton);
        EXPECT_EQ(f.opened, c.expected);
    }
    // The environment belongs to the whole process; left set, it would change the links seen by
    // tests that run later.
    qunsetenv("ZK_SITE_URL");
}

// ----- renders

QImage render(QWidget& widget)
{
    // One image pixel for each point of the widget, whatever the scale of the screen, so that
    // widget coordinates can be used directly as pixel positions.
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage has undefined content. The white ground gives places that the widget does not
    // paint a fixed colour.
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Compares channel by channel and ignores alpha. The limit is included: with the default of 3, a
// red of 251 matches 248 but not 247.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(SettingsSheetRenders, EverySectionIsRenderedWithItsSidebarRowHighlighted)
{
    SheetFixture f;
    f.audioInputs.devices = {{"usb-1", "USB Mic"}};
    f.open();
    f.state->setStyleLearningEnabled(true);
    // The directory comes from the build. The pictures stay there after the test, so the sections
    // can also be looked at.
    QDir().mkpath(ZK_SETTINGS_RENDER_DIR);
    for (SettingsSection s : SettingsSections::allCases()) {
        f.select(s);
        QCoreApplication::processEvents();
        const QImage image = render(*f.sheet);
        const QString path = QStringLiteral(ZK_SETTINGS_RENDER_DIR "/") + SettingsSections::rawValue(s) + ".png";
        ASSERT_TRUE(image.save(path)) << path.toStdString();

        // The selected row's fill, a few points into the row (clear of its outline and icon).
        SettingsSidebarRow* row = f.sheet->sidebarRow(s);
        const QPoint inRow = row->mapTo(f.sheet.get(), QPoint(row->width() - 12, 4));
        EXPECT_TRUE(near(image.pixelColor(inRow), selectedRowFill())) << SettingsSections::rawValue(s).toStdString();
        // Every other row lies on the bare sidebar gradient there.
        for (SettingsSection other : SettingsSections::allCases()) {
            if (other == s)
                continue;
            // Sampled at the same place within each row as above, 12 points from the right edge
            // and 4 down, so that only the fill can make the difference.
            SettingsSidebarRow* o = f.sheet->sidebarRow(other);
            EXPECT_FALSE(
                near(image.pixelColor(o->mapTo(f.sheet.get(), QPoint(o->width() - 12, 4))), selectedRowFill()));
        }
        // The content column's paper and the hairline between sidebar and content.
        EXPECT_TRUE(near(image.pixelColor(600, 14), ZerbKorvelTheme::paper()));
        // The sidebar takes the columns 0 to 231 and its last one is the hairline. The content
        // starts at 232 and is 940 - 232 = 708 wide, which is the rectangle used below.
        EXPECT_TRUE(near(image.pixelColor(231, 320), ZerbKorvelTheme::hair()));
        // Some drawing in the section's area (cards or the plan card), not a blank page.
        const QRect body =
            QRect(f.sheet->sectionBody()->mapTo(f.sheet.get(), QPoint(0, 0)), f.sheet->sectionBody()->size())
                .intersected(QRect(232, 0, 708, 640));
        // Every fourth pixel in both directions is compared with the paper colour. The full area
        // of 708 × 640 would give 177 × 160 = 28320 samples, so more than 200 is a low bar that an
        // empty page still misses. The intersection above keeps scrolled-out parts of a long
        // section from being sampled.
        int differing = 0;
        for (int y = body.top(); y < body.bottom(); y += 4)
            for (int x = body.left(); x < body.right(); x += 4)
                if (!near(image.pixelColor(x, y), ZerbKorvelTheme::paper(), 2))
                    ++differing;
        EXPECT_GT(differing, 200) << SettingsSections::rawValue(s).toStdString();
    }
}

// Every section as the user meets it in the sheet (fixed at 940 × 640, so its default
// size is its minimum): nothing cut, overflowing, overlapping or falsely enabled, with
// empty data and with long data, and with the shortcut editor open.
TEST(SettingsSheetRenders, EverySectionPassesTheLayoutCheck)
{
    // Stays in force for the whole test, so that every sheet is laid out and drawn under the same
    // look.
    const ScopedAppLook look;
    int total = 0;
    QString summary;
    for (const bool longData : {false, true}) {
        SheetFixture f;
        if (longData)
            f.audioInputs.devices = {{"usb-1", "A very long microphone name of a USB headset with noise cancelling"},
                                     {"usb-2", "Built-in Audio Analog Stereo — Family 17h/19h HD Audio Controller"}};
        // The device list is filled before this call, since the General section is built as part
        // of opening.
        f.open();
        f.state->setStyleLearningEnabled(longData);
        if (longData) // the long name is the one shown in the closed drop-down
            f.state->setSelectedMicrophoneID(QStringLiteral("usb-1"));
        QDir().mkpath(ZK_SETTINGS_RENDER_DIR "/layout");
        const QString data = longData ? QStringLiteral("long") : QStringLiteral("empty");
        // Lets the sheet settle, saves its picture and only then looks for faults, so that a
        // failure always has an image to go with it. Faults are expectations and not assertions:
        // the remaining sections are still checked, and the totals go into the summary.
        auto check = [&](const QString& name) {
            QCoreApplication::processEvents();
            spinFor(260); // lets a fade come to rest
            render(*f.sheet).save(QStringLiteral(ZK_SETTINGS_RENDER_DIR "/layout/") + data + QLatin1Char('_') + name +
                                  QStringLiteral(".png"));
            const QList<LayoutCheck::Fault> found = LayoutCheck::faults(*f.sheet);
            total += int(found.size());
            summary += QStringLiteral("  %1 %2: %3\n").arg(data, name).arg(found.size());
            EXPECT_TRUE(found.isEmpty()) << data.toStdString() << " " << name.toStdString() << ":\n"
                                         << LayoutCheck::describe(found).toStdString();
        };
        for (SettingsSection s : SettingsSections::allCases()) {
            f.select(s);
            check(SettingsSections::rawValue(s));
            if (s == SettingsSection::team) {
                // The paragraph takes its full 380 points, centred in the section.
                auto* text = f.find<QLabel>("placeholderText");
                auto* body = f.sheet->sectionBody();
                ASSERT_TRUE(text && body);
                // Wide enough, the paragraph stops at 380. In a narrower section it leaves 80 in
                // all for the sides, so a body 400 wide would give 320.
                EXPECT_EQ(text->width(), std::min(380, body->width() - 80));
                const int middle = text->mapTo(body, QPoint(text->width() / 2, 0)).x();
                // One point of play, because halving an odd width rounds down.
                EXPECT_NEAR(middle, body->width() / 2, 1);
            }
        }
        // The loop ended on another section, so General is built anew with its editor closed, and
        // the single click below opens it.
        f.select(SettingsSection::general);
        QTest::mouseClick(f.find<QAbstractButton>("shortcutEditButton"), Qt::LeftButton);
        check(QStringLiteral("general_editor"));
        // The editor's option rows stay inside the card's rounded outline (radius 14).
        auto* editor = f.find<QWidget>("shortcutEditor");
        ASSERT_TRUE(editor);
        QWidget* card = editor->parentWidget();
        for (QAbstractButton* option : editor->findChildren<QAbstractButton*>()) {
            // Hidden options are passed over, since their geometry need not have been laid out.
            if (!option->isVisibleTo(card))
                continue;
            const QRect r(option->mapTo(card, QPoint(0, 0)), option->size());
            EXPECT_GE(r.left(), 14) << option->text().toStdString();
            // QRect::right() is the last column inside, not the one after it. In a card 600 wide
            // the columns 14 to 585 are allowed, and 600 - 15 = 585.
            EXPECT_LE(r.right(), card->width() - 15) << option->text().toStdString();
        }
    }
    // Printed on success as well, so that the run's output shows which sections were checked.
    std::cout << "settings sheet layout faults: " << total << "\n" << summary.toStdString();
}

} // namespace

namespace {

// The inline editor fades in when opened and out when closed; closed, it leaves the
// section's state at once and its widgets when the fade is over.
TEST(SettingsSheetGeneral, TheShortcutEditorFadesInAndOut)
{
    SheetFixture f;
    f.open();
    auto* general = qobject_cast<GeneralSection*>(f.sheet->sectionBody());
    auto* button = f.find<QAbstractButton>("shortcutEditButton");
    ASSERT_TRUE(general && button);
    QTest::mouseClick(button, Qt::LeftButton);
    // A QPointer turns null when the widget is destroyed, which is how the end of the closing fade
    // is noticed below.
    QPointer<QWidget> editor = f.find<QWidget>("shortcutEditor");
    ASSERT_TRUE(editor);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(editor->graphicsEffect());
    ASSERT_TRUE(effect) << "no fade on opening";
    // Read right after the click, when the fade has hardly begun, so the editor must still be
    // nearly transparent.
    EXPECT_LT(effect->opacity(), 0.5);
    // The effect is taken off once the fade is over, so its absence marks the end of the opening.
    // The closing is tested only after that.
    ASSERT_TRUE(waitFor([&] { return editor->graphicsEffect() == nullptr; }, 2000)) << "drawn directly once in";

    QTest::mouseClick(button, Qt::LeftButton);
    // The section counts as closed from the click on, although the widget is still there and
    // fading.
    EXPECT_FALSE(general->isShortcutEditorOpen());
    ASSERT_TRUE(editor) << "still there while it fades";
    // Fetched again, because the effect of the opening was removed and the old pointer leads
    // nowhere.
    effect = qobject_cast<QGraphicsOpacityEffect*>(editor->graphicsEffect());
    ASSERT_TRUE(effect) << "no fade on closing";
    EXPECT_GT(effect->opacity(), 0.5);
    ASSERT_TRUE(waitFor([&] { return editor.isNull(); }, 2000)) << "gone after the fade";
}

} // namespace

namespace {

// The Team placeholder's symbol is painted with the brand gradient: its glyph runs from
// terracotta at the top-leading corner to terracottaDeep at the bottom-trailing one.
TEST(SettingsSheetSections, PlaceholderGlyphWearsTheBrandGradient)
{
    SheetFixture f;
    f.open();
    f.select(SettingsSection::team);
    auto* badge = f.find<QLabel>("placeholderBadge");
    ASSERT_TRUE(badge);
    // Reads the label's own pixmap and not a render of the sheet, since the transparency is needed
    // to tell the glyph from the disc.
    const QImage image = badge->pixmap().toImage();
    // The glyph's pixels are the fully opaque ones (the disc under it is at 16 %).
    QColor first, last;
    // Walks the diagonals x + y = d from the top-left corner: d = 2 visits (0,2), (1,1) and (2,0).
    // Positions outside the image are skipped by valid(). The first opaque pixel met is the one
    // nearest the corner where the gradient starts.
    for (int d = 0; d < image.width() + image.height() && !first.isValid(); ++d)
        for (int x = 0; x <= d && !first.isValid(); ++x)
            if (image.valid(x, d - x) && image.pixelColor(x, d - x).alpha() == 255)
                first = image.pixelColor(x, d - x);
    // The same walk from the other end, starting at the last diagonal, width + height - 2, which
    // holds just the bottom-right pixel.
    for (int d = image.width() + image.height() - 2; d >= 0 && !last.isValid(); --d)
        for (int x = image.width() - 1; x >= 0 && !last.isValid(); --x)
            if (image.valid(x, d - x) && image.pixelColor(x, d - x).alpha() == 255)
                last = image.pixelColor(x, d - x);
    ASSERT_TRUE(first.isValid() && last.isValid());
    // Lightness runs from 0 to 255. The margin of 6 asks for a real gradient, as a glyph in one
    // flat colour would give two equal values.
    EXPECT_GT(first.lightness(), last.lightness() + 6)
        << first.name().toStdString() << " → " << last.name().toStdString();
}

} // namespace

// In a Wayland session the general section says where the shortcuts must be bound so
// that they work in every window; in an X11 session it says nothing of it.
TEST(SettingsSheetGeneral, AWaylandSessionShowsTheDesktopsCommands)
{
    const QString program = QStringLiteral("/usr/local/bin/zerbkorvel");
    for (const QString& given : {QString(), program}) {
        SCOPED_TRACE(given.toStdString());
        SheetFixture f;
        // Set before open() makes the state. An empty program stands for a session in which the
        // app's own shortcuts work everywhere.
        f.desktopShortcutProgram = given;
        f.open();
        auto* note = f.sheet->sectionBody()->findChild<QLabel*>(QStringLiteral("waylandShortcutNote"));
        if (given.isEmpty()) {
            // The note may be absent or merely hidden, which is why it is not looked up through
            // find().
            EXPECT_FALSE(note && note->isVisibleTo(f.sheet.get()));
            continue;
        }
        ASSERT_TRUE(note && note->isVisibleTo(f.sheet.get()));
        // Each command must appear in full, with the program's path, so that a user can copy it
        // into the desktop's settings.
        for (const char* word : {"start", "stop", "toggle"})
            EXPECT_TRUE(note->text().contains("«" + program + " --dictation " + word + "»")) << note->text().toStdString();
    }
}
