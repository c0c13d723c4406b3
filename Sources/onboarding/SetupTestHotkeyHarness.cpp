/*
 * Turns shortcut events from its own hotkey manager into start, stop and latch actions for one
 * callback. An event goes through the session controller to handle(), which either posts the
 * action to a later turn or, for a start with a delay, hands it to the scheduler. A delayed start
 * is cancelled by changing a number and not by removing the scheduled task.
 */
#include "onboarding/SetupTestHotkeyHarness.h"

#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"

#include <QPointer>

#include <cmath>

SetupTestHotkeyHarness::SetupTestHotkeyHarness(KeyEventSource* source, Scheduler& scheduler,
                                               DesktopShortcutSource* desktopShortcuts)
    : m_scheduler(scheduler), m_hotkeyManager(source, desktopShortcuts)
{
}

// The handler goes first, so events that stopping the manager publishes do not reach a
// half-destroyed harness.
SetupTestHotkeyHarness::~SetupTestHotkeyHarness()
{
    m_hotkeyManager.onShortcutEvent = nullptr;
    m_hotkeyManager.stop();
}

std::optional<GlobalShortcutBackendError> SetupTestHotkeyHarness::start(const ShortcutConfiguration& configuration,
                                                                        double startDelay)
{
    // A delay that is not a finite number cannot be waited out: start at once.
    const double delay = std::isfinite(startDelay) ? startDelay : 0.0;
    // The handler is kept by the manager, so it checks that the harness still exists before
    // touching it.
    const QPointer<SetupTestHotkeyHarness> self(this);
    m_hotkeyManager.onShortcutEvent = [self, delay](ShortcutEvent event) {
        if (!self)
            return;
        if (const auto action = self->m_sessionController.handle(event, self->m_isTranscribing))
            self->handle(*action, delay);
    };
    cancelPendingStart(true);
    // A fresh monitor knows no held keys: nothing of an earlier chord may stay blocked.
    m_sessionController = DictationShortcutSessionController();
    m_isTranscribing = false;
    return m_hotkeyManager.start(configuration);
}

void SetupTestHotkeyHarness::stop()
{
    // The monitor ends first: an event it publishes while stopping may still post an action or
    // schedule a start, and the two lines after it make both come to nothing.
    m_hotkeyManager.stop();
    cancelPendingStart(true);
    m_onAction = nullptr;
    m_sessionController.reset();
    m_isTranscribing = false;
}

void SetupTestHotkeyHarness::resetSession()
{
    cancelPendingStart(true);
    m_sessionController.reset();
}

void SetupTestHotkeyHarness::handle(const DictationShortcutAction& action, double startDelay)
{
    switch (action.type) {
    case DictationShortcutAction::Type::start:
        scheduleStart(action.mode, startDelay);
        break;
    case DictationShortcutAction::Type::stop:
        cancelPendingStart(true);
        emitLater(DictationShortcutAction::stop());
        break;
    case DictationShortcutAction::Type::switchedToToggle:
        // A start still waiting changes its mode in place: a hold start latched during its delay
        // comes out as start(toggle). The latch itself is posted too, so the callback can hear of
        // it before that start.
        if (m_pendingStartMode)
            m_pendingStartMode = RecordingTriggerMode::toggle;
        emitLater(DictationShortcutAction::switchedToToggle());
        break;
    }
}

void SetupTestHotkeyHarness::emitLater(DictationShortcutAction action)
{
    // Never inside key handling: the callback sees the action on the next turn, and reads
    // the callback then (a stop in between has cleared it).
    postToOwner(this, [this, action] {
        if (m_onAction)
            m_onAction(action);
    });
}

void SetupTestHotkeyHarness::cancelPendingStart(bool resetMode)
{
    // The scheduled task stays with the scheduler; the new number makes it return without doing
    // anything when its time comes.
    if (m_hasPendingStartTask)
        ++m_pendingStartGeneration;
    m_hasPendingStartTask = false;
    if (resetMode)
        m_pendingStartMode.reset();
}

void SetupTestHotkeyHarness::scheduleStart(RecordingTriggerMode mode, double delay)
{
    cancelPendingStart(false);
    m_pendingStartMode = mode;
    if (delay > 0) {
        // For example, a first start waits under 1, its cancellation moves the number to 2, and
        // the next start waits under 3. The task carrying 1 then finds 3 and gives up.
        const quint64 generation = ++m_pendingStartGeneration;
        m_hasPendingStartTask = true;
        const QPointer<SetupTestHotkeyHarness> self(this);
        m_scheduler.schedule(delay, this, [self, generation] {
            if (!self || generation != self->m_pendingStartGeneration || !self->m_pendingStartMode)
                return;
            // The mode as it is now: a latch into toggle during the wait counts.
            const RecordingTriggerMode startMode = *self->m_pendingStartMode;
            self->m_hasPendingStartTask = false;
            self->m_pendingStartMode.reset();
            if (self->m_onAction)
                self->m_onAction(DictationShortcutAction::start(startMode));
        });
        return;
    }
    // With a delay of zero or less nothing waits, so no pending mode is left behind.
    m_pendingStartMode.reset();
    emitLater(DictationShortcutAction::start(mode));
}
