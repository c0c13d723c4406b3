/*
 * Feeds hold and toggle shortcut events to the controller and checks the action it answers with
 * and the mode it is left in. The table test puts the controller into a named state, sends one
 * event and reads the state back through the controller's public getters. The other tests send
 * whole sequences, because an answer depends on earlier events: a toggle recording stops only
 * after its chord was released once, and a chord that is still held outlives the session it
 * stopped.
 */
#include "shortcuts/DictationShortcutSessionController.h"

#include <gtest/gtest.h>

#include <QList>

namespace {
using E = ShortcutEvent;
using A = DictationShortcutAction;
using Mode = RecordingTriggerMode;

// toggle and toggleArmed are both Mode::toggle and differ only in toggleStopArmed(). In toggle the
// next toggleActivated is ignored, in toggleArmed it stops the recording.
enum class State { idle, hold, toggle, toggleArmed };

void enter(DictationShortcutSessionController& c, State s)
{
    // Modes are set with beginManual() rather than by events, so reaching a state does not depend
    // on the start transitions that the table itself checks.
    c.reset();
    switch (s) {
    case State::idle:
        break;
    case State::hold:
        c.beginManual(Mode::hold);
        break;
    case State::toggle:
        c.beginManual(Mode::toggle);
        break;
    case State::toggleArmed:
        c.beginManual(Mode::toggle);
        // Releasing the chord is what arms the stop. Without this event the controller would still
        // be in toggle and the state check in the table test would fail.
        c.handle(E::toggleDeactivated, false);
        break;
    }
}

State stateOf(const DictationShortcutSessionController& c)
{
    // An empty mode means idle and has to be ruled out before the optional is dereferenced below.
    if (!c.activeMode())
        return State::idle;
    if (*c.activeMode() == Mode::hold)
        return State::hold;
    return c.toggleStopArmed() ? State::toggleArmed : State::toggle;
}
} // namespace

TEST(DictationShortcutSessionControllerTest, StateByEventTable)
{
    // transcribing is handed to handle() as its second argument, and an empty action means the
    // event must be answered with nothing.
    struct Row {
        State from;
        E event;
        bool transcribing;
        State to;
        std::optional<A> action;
    };
    // In these rows transcribing blocks only starts from idle; a stop or a switch goes through
    // either way. The order matters too: reset() does not forget a toggle chord that is still
    // held, so an idle row expecting holdActivated to start must not follow a row that stopped
    // with toggleActivated.
    const std::vector<Row> rows = {
        {State::idle, E::holdActivated, true, State::idle, std::nullopt},
        {State::idle, E::toggleActivated, true, State::idle, std::nullopt},
        {State::idle, E::holdActivated, false, State::hold, A::start(Mode::hold)},
        {State::idle, E::toggleActivated, false, State::toggle, A::start(Mode::toggle)},
        {State::idle, E::holdDeactivated, false, State::idle, std::nullopt},
        {State::idle, E::toggleDeactivated, false, State::idle, std::nullopt},
        {State::hold, E::holdDeactivated, false, State::idle, A::stop()},
        {State::hold, E::holdDeactivated, true, State::idle, A::stop()},
        {State::hold, E::toggleActivated, true, State::toggle, A::switchedToToggle()},
        {State::hold, E::holdActivated, false, State::hold, std::nullopt},
        {State::hold, E::toggleDeactivated, false, State::hold, std::nullopt},
        {State::toggle, E::toggleDeactivated, false, State::toggleArmed, std::nullopt},
        {State::toggle, E::toggleActivated, false, State::toggle, std::nullopt},
        {State::toggle, E::holdActivated, false, State::toggle, std::nullopt},
        {State::toggle, E::holdDeactivated, true, State::toggle, std::nullopt},
        {State::toggleArmed, E::toggleActivated, false, State::idle, A::stop()},
        {State::toggleArmed, E::toggleActivated, true, State::idle, A::stop()},
        {State::toggleArmed, E::toggleDeactivated, false, State::toggleArmed, std::nullopt},
        {State::toggleArmed, E::holdActivated, false, State::toggleArmed, std::nullopt},
        {State::toggleArmed, E::holdDeactivated, false, State::toggleArmed, std::nullopt},
    };
    DictationShortcutSessionController c;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        enter(c, row.from);
        // A wrong starting state ends the test, since the checks below would then judge another
        // transition. Those use EXPECT, so one bad row does not hide the rest.
        ASSERT_EQ(stateOf(c), row.from);
        EXPECT_EQ(c.handle(row.event, row.transcribing), row.action);
        EXPECT_EQ(stateOf(c), row.to);
    }
}

TEST(DictationShortcutSessionControllerTest, TypicalRuns)
{
    // answers[i] belongs to events[i], so both lists must have the same length; the loop counts by
    // events.
    struct Run {
        const char* name;
        QList<E> events;
        QList<std::optional<A>> answers;
    };
    // Traced for "latch": holdActivated starts a hold, toggleActivated turns it into a toggle,
    // holdDeactivated then no longer stops it, toggleDeactivated arms the stop and the second
    // toggleActivated stops.
    const QList<Run> runs = {
        {"hold", {E::holdActivated, E::holdDeactivated}, {A::start(Mode::hold), A::stop()}},
        {"toggle",
         {E::toggleActivated, E::toggleDeactivated, E::toggleActivated, E::toggleDeactivated},
         {A::start(Mode::toggle), std::nullopt, A::stop(), std::nullopt}},
        {"latch",
         {E::holdActivated, E::toggleActivated, E::holdDeactivated, E::toggleDeactivated, E::toggleActivated},
         {A::start(Mode::hold), A::switchedToToggle(), std::nullopt, std::nullopt, A::stop()}},
        {"command then fn from idle",
         {E::toggleActivated, E::holdActivated, E::holdDeactivated, E::toggleDeactivated},
         {A::start(Mode::toggle), std::nullopt, std::nullopt, std::nullopt}},
        {"armed: the hold key inside the stopping chord starts nothing until released",
         {E::toggleActivated, E::toggleDeactivated, E::toggleActivated, E::holdActivated, E::toggleDeactivated,
          E::holdDeactivated, E::holdActivated},
         {A::start(Mode::toggle), std::nullopt, A::stop(), std::nullopt, std::nullopt, std::nullopt,
          A::start(Mode::hold)}},
        {"a hold pressed after the toggle chord is released starts",
         {E::toggleActivated, E::toggleDeactivated, E::toggleActivated, E::toggleDeactivated, E::holdActivated},
         {A::start(Mode::toggle), std::nullopt, A::stop(), std::nullopt, A::start(Mode::hold)}},
        {"toggle activates while hold ends: recording continues",
         {E::holdActivated, E::toggleActivated, E::holdDeactivated},
         {A::start(Mode::hold), A::switchedToToggle(), std::nullopt}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // Each run gets its own controller, because several runs end while recording or with a
        // chord still down.
        DictationShortcutSessionController c;
        for (int i = 0; i < run.events.size(); ++i)
            EXPECT_EQ(c.handle(run.events[i], false), run.answers[i]) << i;
    }
}

TEST(DictationShortcutSessionControllerTest, ManualStartsAndReset)
{
    DictationShortcutSessionController c;
    // A start without a key press still needs a full press and release before a toggle press can
    // stop it.
    c.beginManual(Mode::toggle);
    EXPECT_EQ(c.handle(E::toggleActivated, false), std::nullopt);
    EXPECT_EQ(c.handle(E::toggleDeactivated, false), std::nullopt);
    EXPECT_EQ(c.handle(E::toggleActivated, false), A::stop());

    c.beginManual(Mode::hold);
    // The release stops a manual hold although no holdActivated came before it.
    EXPECT_EQ(c.handle(E::holdDeactivated, false), A::stop());

    c.beginManual(Mode::toggle);
    c.reset();
    // After the reset a late release finds no mode, so it neither answers nor arms anything.
    EXPECT_EQ(c.handle(E::toggleDeactivated, false), std::nullopt);
    EXPECT_FALSE(c.activeMode());

    // The owner resets as it stops; the chord it was stopped with is still held.
    c.beginManual(Mode::toggle);
    c.handle(E::toggleDeactivated, false);
    EXPECT_EQ(c.handle(E::toggleActivated, false), A::stop());
    c.reset();
    // The reset must keep the fact that the toggle chord is down. Otherwise a hold key that is
    // part of that chord would start a new recording right after the stop.
    EXPECT_EQ(c.handle(E::holdActivated, false), std::nullopt);
    EXPECT_FALSE(c.activeMode());
}
