/*
 * Hands transcripts to an AppState built on fake devices and checks, in scheduler milliseconds,
 * what reaches the clipboard, PRIMARY and the keyboard. A delivery saves the clipboard and writes
 * the text at once; timers then wait for held shortcut keys, paste, press Return if asked, and put
 * the saved contents back. A restore goes ahead only while the change count is still that of the
 * app's own write. Tests advance the scheduler by hand, so they can copy, release a key or quit
 * between two steps, and the order of those calls is the scenario.
 */
#include "support/AppStateFixture.h"

#include "session/PreservedPasteboard.h"

#include <gtest/gtest.h>

namespace {

using Item = Clipboard::Item;
using Sent = FakeSyntheticKeyboard::Sent;

// An item that offers plain text and nothing else, as UTF-8 bytes. Comparing with it therefore
// also checks that no further format was left on the clipboard.
Item textItem(const QString& text)
{
    return Item{{QStringLiteral("text/plain"), text.toUtf8()}};
}

// Several formats, one of them not text, as a rich copy from another program leaves them.
QList<Item> richContents()
{
    // The image bytes contain a zero, so their length of 10 is given explicitly; a length taken
    // from the C string would stop at 8 and lose the end.
    return {Item{{QStringLiteral("text/plain"), QByteArrayLiteral("old text")},
                 {QStringLiteral("text/html"), QByteArrayLiteral("<b>old</b> text")},
                 {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\1", 10)}}};
}

class DeliveryTest : public ::testing::Test {
protected:
    // The clocks come first so that the times the fakes record are scheduler times. The rich
    // contents are in place before each test body runs and are what a restore has to bring back.
    // PRIMARY gets no clock here, so a test that compares its write times sets one itself.
    void SetUp() override
    {
        fx.keyboard.clock = [this] { return fx.scheduler.nowMs(); };
        fx.clipboard.clock = [this] { return fx.scheduler.nowMs(); };
        state = fx.makeState();
        fx.clipboard.copyFromOtherProgram(richContents());
    }

    // Monitors the shortcuts so that holding the hold key (Fn by default) counts as held.
    void holdShortcutKey()
    {
        // Monitoring has to start before the press, because the key event reaches the state
        // through this subscription. The two assertions check the precondition of the callers:
        // without a key counted as held, a delivery would go straight to the paste delay and the
        // test would prove nothing about waiting.
        state->shortcutMonitoring().startHotkeyMonitoring();
        ASSERT_EQ(fx.keyEvents.subscriberCount(), 1);
        fx.keyEvents.press(VirtualKey::function);
        ASSERT_TRUE(state->shortcutMonitoring().hotkeyManager().hasPressedShortcutInputs());
    }
    void releaseShortcutKey() { fx.keyEvents.release(VirtualKey::function); }

    // The state is declared after the fixture and so destroyed before it, while the fakes it works
    // on still exist.
    AppStateFixture fx;
    std::unique_ptr<AppState> state;
};

// The delivery timeline to the millisecond: paste 30 ms after the last of the n re-checks
// (25 ms apart, at most 24), Return 80 ms after the paste, restore 1 s after the last key.
// The layout and the focused window are asked as that last wait begins, so that the
// server's answers are in before the paste is due.
TEST_F(DeliveryTest, TimelineFollowsTheHeldKeysAndTheReturnFlag)
{
    struct Row {
        int heldChecks; // checks that find the key down; -1: held throughout
        bool pressEnter;
        qint64 pasteAt;
    };
    // The first check runs at 0 and the re-checks follow at 25, 50 and so on. With 5 held checks,
    // those at 0 to 100 find the key down, the one at 125 finds it up, and the paste comes at 125
    // + 30 = 155. With 24, the last re-check at 600 finds it up, giving 630. A key that is never
    // released gives 630 as well, because the wait ends at that re-check either way.
    const Row rows[] = {
        {0, false, 30},   {0, true, 30},    {1, false, 55},  {5, true, 155},
        {24, false, 630}, {-1, false, 630}, {-1, true, 630},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "held checks " << row.heldChecks << ", return " << row.pressEnter);
        // A new fixture for each row starts the scheduler at 0 again, so the expected times need
        // no offset and no timer or key state carries over.
        AppStateFixture f;
        f.keyboard.clock = [&f] { return f.scheduler.nowMs(); };
        f.clipboard.clock = [&f] { return f.scheduler.nowMs(); };
        auto s = f.makeState();
        f.clipboard.copyFromOtherProgram(richContents());
        // The key must be down before the delivery starts, since the first check is made at 0. A
        // row with 0 held checks leaves monitoring off altogether.
        if (row.heldChecks != 0) {
            s->shortcutMonitoring().startHotkeyMonitoring();
            f.keyEvents.press(VirtualKey::function);
        }

        s->delivery().deliverTranscript(QStringLiteral("Hello world"), row.pressEnter);
        // No timer has run yet: the transcript is written inside the call itself, even while the
        // key is held.
        EXPECT_EQ(f.clipboard.text(), QStringLiteral("Hello world"));
        if (row.heldChecks > 0) {
            // Let go just before the check that is to find the keys up.
            f.scheduler.advance(row.heldChecks * 25 - 5);
            f.keyEvents.release(VirtualKey::function);
        }
        f.scheduler.runAll();

        // For the row with 5 held checks and Return, this expects the paste at 155 and Return at
        // 235, and so the restore at 1235.
        QList<Sent> expected{{true, VirtualKey::v, row.pasteAt}};
        qint64 lastKeyAt = row.pasteAt;
        if (row.pressEnter) {
            lastKeyAt = row.pasteAt + 80;
            expected.append({false, VirtualKey::returnKey, lastKeyAt});
        }
        EXPECT_EQ(f.keyboard.sent, expected);
        // Two questions, the layout and the focused window, both asked at the same moment. For a
        // paste at 155 that is 125, the time of the check that found the keys up.
        EXPECT_EQ(f.keyboard.askedAtMs, (QList<qint64>{row.pasteAt - 30, row.pasteAt - 30}));
        // The transcript at 0, the restore 1 s after the last key.
        EXPECT_EQ(f.clipboard.writeTimesMs, (QList<qint64>{0, lastKeyAt + 1000}));
        EXPECT_EQ(f.clipboard.contents, richContents());
        if (row.heldChecks != 0)
            f.keyEvents.release(VirtualKey::function);
    }
}

// Checks both sides of the 30 ms delay: nothing is sent at 29, one key at 30. Return was asked for
// but is not due until 110, so the count is still one.
TEST_F(DeliveryTest, NothingRunsBeforeTheFirstTimerFires)
{
    state->delivery().deliverTranscript(QStringLiteral("Hi"), true);
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    fx.scheduler.advance(29);
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    fx.scheduler.advance(1);
    EXPECT_EQ(fx.keyboard.sent.size(), 1);
}

// The last character decides. Three full stops end in a full stop and get a space, while the
// single ellipsis character does not. Text that already ends in a space or a line break stays as
// it is, so a space is never doubled, and empty text stays empty.
TEST(SentenceSpacing, AppendsOneSpaceAfterFinalSentencePunctuationOnly)
{
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Hello."), QStringLiteral("Hello. ")},
        {QStringLiteral("Really!"), QStringLiteral("Really! ")},
        {QStringLiteral("Why?"), QStringLiteral("Why? ")},
        {QStringLiteral("Wait..."), QStringLiteral("Wait... ")},
        {QStringLiteral("Hello"), QStringLiteral("Hello")},
        {QStringLiteral("Hello. "), QStringLiteral("Hello. ")},
        {QStringLiteral("Hello.\n"), QStringLiteral("Hello.\n")},
        {QStringLiteral("Wait\u2026"), QStringLiteral("Wait\u2026")},
        {QStringLiteral("Done 👍"), QStringLiteral("Done 👍")},
        // A full stop carrying a combining mark is a different character.
        {QStringLiteral("End.\u0301"), QStringLiteral("End.\u0301")},
        {QStringLiteral("."), QStringLiteral(". ")},
        {QString(), QString()},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(pasteboardTextForTranscript(input), expected) << input.toStdString();
}

// Calls the write step alone, which schedules no paste and hands back what a later restore needs:
// the saved contents and the change count to compare.
TEST_F(DeliveryTest, WritesTheSpacedTextAsPlainTextOnly)
{
    const std::optional<PendingClipboardRestore> pending =
        state->delivery().writeTranscriptToPasteboard(QStringLiteral("Done."));
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{textItem(QStringLiteral("Done. "))}));
    ASSERT_TRUE(pending.has_value());
    // The count is the one after the app's own write, not before it. Taken earlier, it would
    // differ at the restore even if nobody had touched the clipboard, and the restore would be
    // skipped.
    EXPECT_EQ(pending->expectedChangeCount, fx.clipboard.changeCount());
    ASSERT_EQ(pending->snapshot.items.size(), 1);
    // Text formats are kept as text, the image as bytes, in the owner's order.
    const auto& entries = pending->snapshot.items.first().entries;
    // An assertion rather than an expectation, because the lines below index into the entries.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (PreservedPasteboardEntry{QStringLiteral("text/plain"), QStringLiteral("old text")}));
    EXPECT_EQ(entries[1].type, QStringLiteral("text/html"));
    EXPECT_TRUE(std::holds_alternative<QString>(entries[1].value));
    EXPECT_EQ(entries[2],
              (PreservedPasteboardEntry{QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\1", 10)}));
}

TEST_F(DeliveryTest, TextTypeThatIsNotUtf8IsKeptAsBytes)
{
    // The byte 0xE9 at the end is not valid UTF-8 by itself. Turned into a string and back, it
    // would become a replacement character, so the round trip works only if the snapshot falls
    // back to raw bytes even for a text type.
    const QByteArray latin1("caf\xe9", 4);
    fx.clipboard.copyFromOtherProgram({Item{{QStringLiteral("text/plain;charset=iso-8859-1"), latin1}}});
    state->delivery().deliverTranscript(QStringLiteral("x"), false);
    fx.scheduler.runAll();
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{Item{{QStringLiteral("text/plain;charset=iso-8859-1"), latin1}}}));
}

TEST_F(DeliveryTest, ACopyWithinTheSecondSkipsTheRestore)
{
    state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
    // At 500 the paste of time 30 is done and the restore is due at 1030. The copy made here
    // raises the change count, so the restore finds a count other than its own and leaves the
    // user's text alone. The single write counted at the end is the transcript's.
    fx.scheduler.advance(500);
    fx.clipboard.copyFromOtherProgram({textItem(QStringLiteral("copied by the user"))});
    fx.scheduler.runAll();
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{textItem(QStringLiteral("copied by the user"))}));
    EXPECT_EQ(fx.clipboard.writes, 1);
}

TEST_F(DeliveryTest, WithoutPreserveClipboardNothingIsSavedOrRestored)
{
    state->setPreserveClipboard(false);
    // Reads are compared with a baseline, so that reads made during the setup do not matter. With
    // preserving off, the delivery must not even look at the old contents, and the write step
    // returns no pending restore.
    const int readsBefore = fx.clipboard.reads;
    state->delivery().deliverTranscript(QStringLiteral("Kept"), false);
    fx.scheduler.runAll();
    EXPECT_EQ(fx.clipboard.reads, readsBefore);
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{textItem(QStringLiteral("Kept"))}));
    EXPECT_FALSE(state->delivery().writeTranscriptToPasteboard(QStringLiteral("x")).has_value());
}

// A snapshot without items is still a snapshot and differs from having none. The second write is
// the restore that clears the clipboard; treating the empty snapshot as nothing to do would leave
// the transcript there.
TEST_F(DeliveryTest, AnEmptyClipboardIsEmptiedAgain)
{
    fx.clipboard.copyFromOtherProgram({});
    state->delivery().deliverTranscript(QStringLiteral("Gone afterwards"), false);
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.clipboard.contents.isEmpty());
    EXPECT_EQ(fx.clipboard.writes, 2);
}

TEST_F(DeliveryTest, AnItemWhoseFormatsYieldNothingComesBackWithoutFormats)
{
    fx.clipboard.unreadableTypes = {QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                    QStringLiteral("image/png")};
    state->delivery().deliverTranscript(QStringLiteral("t"), false);
    // The snapshot was taken inside the call above, while the formats were unreadable. Making them
    // readable again before the timers run shows that the loss lies in the snapshot: the result is
    // one item without formats, not an empty list.
    fx.clipboard.unreadableTypes.clear();
    fx.scheduler.runAll();
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{Item{}}));
}

// The first restore is due at 1030 and the second at 330 + 1000 = 1330. The second delivery takes
// its snapshot at 300, when the clipboard holds the first transcript, so the rich contents survive
// only in the first snapshot, whose restore is skipped.
TEST_F(DeliveryTest, OverlappingDeliveriesLoseTheFirstSnapshot)
{
    state->delivery().deliverTranscript(QStringLiteral("first"), false);
    fx.scheduler.advance(300);
    state->delivery().deliverTranscript(QStringLiteral("second"), false);
    fx.scheduler.runAll();
    // The first restore found a changed count; the second put the first transcript back.
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{textItem(QStringLiteral("first"))}));
    EXPECT_EQ(fx.clipboard.writeTimesMs, (QList<qint64>{0, 300, 1330}));
}

// Without a paste there is no 80 ms gap to keep: Return takes the paste's place at 30. The
// clipboard is neither read nor written, so there is nothing to restore.
TEST_F(DeliveryTest, EmptyTextWithReturnPressesOnlyReturn)
{
    const int reads = fx.clipboard.reads;
    state->delivery().deliverTranscript(QString(), true);
    fx.scheduler.runAll();
    EXPECT_EQ(fx.keyboard.sent, (QList<Sent>{{false, VirtualKey::returnKey, 30}}));
    EXPECT_EQ(fx.clipboard.reads, reads);
    EXPECT_EQ(fx.clipboard.writes, 0);
}

TEST_F(DeliveryTest, EmptyTextWithReturnWaitsForTheReleasedKeys)
{
    holdShortcutKey();
    state->delivery().deliverTranscript(QString(), true);
    // The checks at 0, 25 and 50 find the key down. It is released at 70, the check at 75 finds it
    // up, and Return follows at 75 + 30 = 105.
    fx.scheduler.advance(70);
    releaseShortcutKey();
    fx.scheduler.runAll();
    EXPECT_EQ(fx.keyboard.sent, (QList<Sent>{{false, VirtualKey::returnKey, 105}}));
}

TEST_F(DeliveryTest, EmptyTextWithoutReturnDeliversNothing)
{
    state->delivery().deliverTranscript(QString(), false);
    // Checked before the scheduler runs, so that even a timer with no visible effect would be
    // noticed.
    EXPECT_EQ(fx.scheduler.pendingCount(), 0);
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    EXPECT_EQ(fx.clipboard.writes, 0);
}

TEST_F(DeliveryTest, PasteKeyFollowsTheLayout)
{
    struct Row {
        std::optional<VirtualKeyCode> vKey; // where "v" is; none: no key types it
        VirtualKeyCode expected;
    };
    // Dvorak puts "v" on the key of the US full stop (47); without a key for it, 9.
    const Row rows[] = {{VirtualKeyCode{9}, VirtualKeyCode{9}},
                        {VirtualKeyCode{47}, VirtualKeyCode{47}},
                        {std::nullopt, VirtualKeyCode{9}}};
    for (const Row& row : rows) {
        // The rows share one keyboard, so its layout and sent keys are cleared for each. The paste
        // step is called directly and sends its key at once, without the scheduler.
        fx.keyboard.layout.clear();
        if (row.vKey)
            fx.keyboard.layout.insert(QLatin1Char('v'), *row.vKey);
        fx.keyboard.sent.clear();
        state->delivery().pasteAtCursor();
        ASSERT_EQ(fx.keyboard.sent.size(), 1);
        EXPECT_TRUE(fx.keyboard.sent.first().paste);
        EXPECT_EQ(fx.keyboard.sent.first().key, row.expected);
    }
}

// The focused window's chord: only a terminal that pastes PRIMARY has the text put there,
// at the paste, and PRIMARY's earlier selection back a second later (when preserved).
TEST_F(DeliveryTest, PrimaryCarriesThePasteOnlyWhereTheChordReadsIt)
{
    struct Row {
        PasteChord chord;
        bool preserve;
        bool pressEnter;
        QList<qint64> primaryWritesAt; // empty: PRIMARY is never touched
        bool selectionComesBack;
    };
    // PRIMARY's second counts from the paste, even when Return follows: in the row with Return it
    // is written at 30 and given back at 1030, while the clipboard waits for 1 s after Return.
    // With preserving off, PRIMARY gets the transcript at 30 and keeps it.
    const Row rows[] = {
        {PasteChord::controlV, true, false, {}, true},
        {PasteChord::controlShiftV, true, true, {}, true},
        {PasteChord::shiftInsert, true, false, {30, 1030}, true},
        {PasteChord::shiftInsert, true, true, {30, 1030}, true},
        {PasteChord::shiftInsert, false, false, {30}, false},
    };
    const QList<Item> selection{textItem(QStringLiteral("selected earlier"))};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "chord " << int(row.chord) << ", preserve " << row.preserve << ", return "
                                        << row.pressEnter);
        AppStateFixture f;
        f.keyboard.clock = [&f] { return f.scheduler.nowMs(); };
        f.primarySelection.clock = [&f] { return f.scheduler.nowMs(); };
        f.keyboard.focusedChord = row.chord;
        QString primaryAtPaste;
        // The text has to be captured at the moment of the paste. After all timers have run, a
        // preserved PRIMARY holds the earlier selection again and no longer shows what the
        // terminal would have read.
        f.keyboard.onPaste = [&] { primaryAtPaste = f.primarySelection.text(); };
        auto s = f.makeState();
        s->setPreserveClipboard(row.preserve);
        f.clipboard.copyFromOtherProgram(richContents());
        f.primarySelection.copyFromOtherProgram(selection);

        s->delivery().deliverTranscript(QStringLiteral("Hello world."), row.pressEnter);
        // Nothing is selected on our behalf before the paste.
        EXPECT_EQ(f.primarySelection.contents, selection);
        f.scheduler.runAll();

        QList<Sent> expected{{true, VirtualKey::v, 30, row.chord}};
        if (row.pressEnter)
            expected.append({false, VirtualKey::returnKey, 110});
        EXPECT_EQ(f.keyboard.sent, expected);
        EXPECT_EQ(f.primarySelection.writeTimesMs, row.primaryWritesAt);
        // The other chords leave PRIMARY untouched, so there it holds the earlier selection at the
        // paste. The expected text ends in a space because the transcript ends in a full stop.
        if (row.chord == PasteChord::shiftInsert) {
            EXPECT_EQ(primaryAtPaste, QStringLiteral("Hello world. "));
        }
        EXPECT_EQ(f.primarySelection.contents,
                  row.selectionComesBack ? selection : QList<Item>{textItem(QStringLiteral("Hello world. "))});
        if (row.preserve) {
            EXPECT_EQ(f.clipboard.contents, richContents());
        }
    }
}

// PRIMARY and the clipboard keep separate change counts. The selection made at 500 cancels only
// PRIMARY's restore due at 1030; the one counted write is the transcript put there at 30, and the
// clipboard still gets its contents back.
TEST_F(DeliveryTest, ASelectionWithinTheSecondKeepsPrimary)
{
    fx.keyboard.focusedChord = PasteChord::shiftInsert;
    fx.primarySelection.copyFromOtherProgram({textItem(QStringLiteral("before"))});
    state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
    fx.scheduler.advance(500);
    fx.primarySelection.copyFromOtherProgram({textItem(QStringLiteral("selected by the user"))});
    fx.scheduler.runAll();
    EXPECT_EQ(fx.primarySelection.contents, (QList<Item>{textItem(QStringLiteral("selected by the user"))}));
    EXPECT_EQ(fx.primarySelection.writes, 1);
    // The clipboard's own rule is unaffected.
    EXPECT_EQ(fx.clipboard.contents, richContents());
}

// Shift+Insert with PRIMARY left as it was would paste an older selection, perhaps a
// command, into the terminal: no keys then.
TEST_F(DeliveryTest, NoKeysForATerminalWhenPrimaryCannotCarryTheText)
{
    fx.keyboard.focusedChord = PasteChord::shiftInsert;
    fx.primarySelection.copyFromOtherProgram({textItem(QStringLiteral("echo an older selection\n"))});

    // The clipboard emptied by someone during the wait: nothing to put into PRIMARY.
    state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
    // This copy comes after the transcript was written at 0 and before the paste is due at 30,
    // which is when PRIMARY would be filled.
    fx.clipboard.copyFromOtherProgram({});
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    EXPECT_EQ(fx.primarySelection.writes, 0);

    // No PRIMARY at all.
    AppStateFixture f;
    f.keyboard.clock = [&f] { return f.scheduler.nowMs(); };
    f.keyboard.focusedChord = PasteChord::shiftInsert;
    // The platform is changed before the state is built from it, so this state is constructed
    // directly instead of through the fixture. It is declared after the fixture and so goes away
    // first.
    Platform p = f.platform();
    p.primarySelection = nullptr;
    AppState s(p);
    f.clipboard.copyFromOtherProgram(richContents());
    s.delivery().deliverTranscript(QStringLiteral("Dictated"), true);
    f.scheduler.runAll();
    // Return still follows and the clipboard still comes back.
    EXPECT_EQ(f.keyboard.sent, (QList<Sent>{{false, VirtualKey::returnKey, 110}}));
    EXPECT_EQ(f.clipboard.contents, richContents());
}

// The lookup returns nothing for a character no key types; the fallback to key 9 belongs to the
// paste, not to the lookup. An empty string is answered without asking the keyboard, which the
// unchanged number of lookups shows.
TEST_F(DeliveryTest, KeyLookupLowerCasesAndTakesTheFirstCharacter)
{
    fx.keyboard.layout.insert(QLatin1Char('v'), VirtualKeyCode{47});
    EXPECT_EQ(state->delivery().keyCodeForCharacter(QStringLiteral("V")), VirtualKeyCode{47});
    EXPECT_EQ(fx.keyboard.lookups.last(), QLatin1Char('v'));
    EXPECT_EQ(state->delivery().keyCodeForCharacter(QStringLiteral("va")), VirtualKeyCode{47});
    EXPECT_EQ(state->delivery().keyCodeForCharacter(QStringLiteral("q")), std::nullopt);
    const qsizetype lookups = fx.keyboard.lookups.size();
    EXPECT_EQ(state->delivery().keyCodeForCharacter(QString()), std::nullopt);
    EXPECT_EQ(fx.keyboard.lookups.size(), lookups);
}

// The fake records the attempts even when they fail. Two of them mean that a failed paste stops
// neither Return nor the restore.
TEST_F(DeliveryTest, AFailedPasteStillRestoresTheClipboard)
{
    fx.keyboard.failSends = true;
    state->delivery().deliverTranscript(QStringLiteral("not pasted"), true);
    fx.scheduler.runAll();
    EXPECT_EQ(fx.keyboard.sent.size(), 2);
    EXPECT_EQ(fx.clipboard.contents, richContents());
}

// A keyboard that is unavailable is handled differently from one whose sends fail: no key is
// attempted, the reason goes into the status text, and the restore is dropped, because the
// clipboard is now the only place where the user can get the text.
TEST_F(DeliveryTest, AKeyboardTheDesktopDidNotAllowTypesNothingAndLeavesTheText)
{
    fx.keyboard.unavailable = QStringLiteral("the desktop did not allow the app to type");
    state->delivery().deliverTranscript(QStringLiteral("Kept for the user."), true);
    fx.scheduler.advance(500);
    EXPECT_EQ(state->statusText(),
              QStringLiteral("Not pasted: the desktop did not allow the app to type. The text is on the clipboard."));
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.keyboard.sent.isEmpty()) << "neither the paste nor Return";
    EXPECT_EQ(fx.clipboard.text(), QStringLiteral("Kept for the user. ")) << "the text must stay on the clipboard";
    // A quit runs the restores that are still waiting, so this also checks that the dropped one is
    // not kept in that list.
    state->delivery().restoreClipboardsBeforeQuit();
    EXPECT_EQ(fx.clipboard.text(), QStringLiteral("Kept for the user. ")) << "a quit took the text away";
}

TEST_F(DeliveryTest, StateGoneDuringTheWaitEndsTheDelivery)
{
    holdShortcutKey();
    state->delivery().deliverTranscript(QStringLiteral("never pasted"), false);
    // At 40 the checks at 0 and 25 have found the key down and the next is due at 50. The delivery
    // is still waiting for the keys when its state goes away.
    fx.scheduler.advance(40);
    state.reset();
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    // The wait ended, so nothing was restored: the transcript stays where it was written.
    EXPECT_EQ(fx.clipboard.text(), QStringLiteral("never pasted"));
}

TEST_F(DeliveryTest, StateGoneBeforeThePasteStillRestores)
{
    state->delivery().deliverTranscript(QStringLiteral("not pasted"), false);
    // No key is held, so the wait for the keys ended at 0 and only the paste delay is running.
    // Here the paste is dropped but the clipboard still comes back, unlike when the state goes
    // during the wait for the keys.
    fx.scheduler.advance(10);
    state.reset();
    fx.scheduler.runAll();
    EXPECT_TRUE(fx.keyboard.sent.isEmpty());
    EXPECT_EQ(fx.clipboard.contents, richContents());
}

// A quit ends the event loop and every timer with it: the restores still waiting are done
// on the way out, under the restore's own rule, and once only.
TEST_F(DeliveryTest, AQuitBeforeTheRestoreIsDueGivesTheClipboardBack)
{
    struct Row {
        const char* name;
        PasteChord chord;
        qint64 quitAtMs;      // from the hand-over of the text
        bool userCopiesFirst; // the user copies something before the quit
        QList<Item> clipboardAfter;
        QList<Item> primaryAfter;
    };
    const QList<Item> selection{textItem(QStringLiteral("selected earlier"))};
    const QList<Item> copied{textItem(QStringLiteral("copied by the user"))};
    const QList<Item> transcript{textItem(QStringLiteral("Dictated. "))};
    // The paste is at 30 and the restore due at 1030, so a quit at 530 falls between them. At 10
    // nothing has been pasted, yet the clipboard already holds the transcript and has to be given
    // back. In the last row the user's copy has changed the count, so the quit leaves it in place.
    const Row rows[] = {
        {"half a second after the paste", PasteChord::controlV, 530, false, richContents(), selection},
        {"before the paste", PasteChord::controlV, 10, false, richContents(), selection},
        {"into a terminal pasting PRIMARY", PasteChord::shiftInsert, 530, false, richContents(), selection},
        {"after a copy of the user's", PasteChord::controlV, 530, true, copied, selection},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppStateFixture f;
        f.keyboard.focusedChord = row.chord;
        auto s = f.makeState();
        f.clipboard.copyFromOtherProgram(richContents());
        f.primarySelection.copyFromOtherProgram(selection);
        s->delivery().deliverTranscript(QStringLiteral("Dictated."), false);
        f.scheduler.advance(row.quitAtMs);
        if (row.userCopiesFirst)
            f.clipboard.copyFromOtherProgram(copied);
        // Without this check a restore that had already happened would make the test pass without
        // the quit doing anything.
        ASSERT_NE(f.clipboard.contents, richContents()) << "restored before the quit";

        s->delivery().restoreClipboardsBeforeQuit();
        EXPECT_EQ(f.clipboard.contents, row.clipboardAfter);
        EXPECT_EQ(f.primarySelection.contents, row.primaryAfter);

        // What is copied after the quit's restore is never overwritten by a late timer.
        const int writes = f.clipboard.writes;
        // The copied text equals what the delivery wrote, so a late restore that compared texts
        // instead of change counts would overwrite it and be noticed here.
        f.clipboard.copyFromOtherProgram(transcript);
        s.reset();
        f.scheduler.runAll();
        EXPECT_EQ(f.clipboard.contents, transcript);
        EXPECT_EQ(f.clipboard.writes, writes);
    }
}

// Two deliveries in flight at the quit end as their timers would have ended them.
TEST_F(DeliveryTest, AQuitRunsOverlappingRestoresInTheirOrder)
{
    state->delivery().deliverTranscript(QStringLiteral("first"), false);
    fx.scheduler.advance(300);
    state->delivery().deliverTranscript(QStringLiteral("second"), false);
    fx.scheduler.advance(300);
    // At 600 both restores are waiting. The first finds the count changed by the write at 300 and
    // does nothing; the second still matches and puts the first transcript back. In reverse order,
    // the outcome could differ from that of the timers.
    state->delivery().restoreClipboardsBeforeQuit();
    EXPECT_EQ(fx.clipboard.contents, (QList<Item>{textItem(QStringLiteral("first"))}));
    EXPECT_EQ(fx.clipboard.writeTimesMs, (QList<qint64>{0, 300, 600}));
    fx.scheduler.runAll();
    EXPECT_EQ(fx.clipboard.writeTimesMs, (QList<qint64>{0, 300, 600}));
}

TEST_F(DeliveryTest, SeparateStepsKeepTheirOwnTimers)
{
    bool done = false;
    // Called without a delivery, this step counts its 80 ms from the call, and the callback runs
    // once Return has been sent. A delivery can hang its next step on it.
    state->delivery().pressEnterAfterPaste([&done] { done = true; });
    fx.scheduler.advance(79);
    EXPECT_FALSE(done);
    fx.scheduler.advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(fx.keyboard.sent, (QList<Sent>{{false, VirtualKey::returnKey, 80}}));

    // Nothing pending: nothing scheduled.
    state->delivery().restoreClipboardIfNeeded(std::nullopt);
    EXPECT_EQ(fx.scheduler.pendingCount(), 0);
}

} // namespace
