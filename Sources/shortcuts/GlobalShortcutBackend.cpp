/*
 * Passes key changes from a keyboard source to one callback and hands the verdict back, so that
 * the source knows whether to swallow the key. start() subscribes and stop() unsubscribes; in
 * between, a modifier change is reported by itself, while other reported keys are preceded by a
 * snapshot of the held modifiers. Escape presses take a separate callback. The Fn record kept here
 * goes into the snapshots, and a reset clears it before the callback is told.
 */
#include "shortcuts/GlobalShortcutBackend.h"

#include "platform/AppName.h"
#include "platform/Logging.h"
#include "shortcuts/ModifierKeyEventState.h"
#include "shortcuts/ShortcutBinding.h"

QString GlobalShortcutBackendErrors::description(GlobalShortcutBackendError error)
{
    switch (error) {
    case GlobalShortcutBackendError::eventTapUnavailable:
        return QStringLiteral("Global shortcut monitoring could not start. ") + AppName::displayName() +
               QStringLiteral(" requires keyboard monitoring permission for global shortcuts.");
    case GlobalShortcutBackendError::eventTapRunLoopSourceUnavailable:
        return QStringLiteral("Global shortcut monitoring could not start because the event tap run loop source "
                              "could not be created.");
    case GlobalShortcutBackendError::shortcutKeyTaken:
        return QStringLiteral("Global shortcut monitoring could not start because another program already uses a "
                              "key of the shortcut.");
    }
    return {};
}

GlobalShortcutBackend::GlobalShortcutBackend(KeyEventSource* source) : m_source(source) {}

GlobalShortcutBackend::~GlobalShortcutBackend()
{
    // Sends a last reset if onInputEvent is still set, so whatever that callback uses must still
    // be alive, or the callback be cleared first.
    stop();
}

std::optional<GlobalShortcutBackendError> GlobalShortcutBackend::start(const QList<KeyEventSource::KeyGrab>& grabs)
{
    stop();
    // A null source ends as a failed start. A running backend therefore has a source, which
    // setGrabs() relies on.
    const Status status =
        m_source ? m_source->subscribe(this, grabs) : Status::failure(QStringLiteral("no keyboard source"));
    if (KeyEventSource::isKeyTaken(status)) {
        qCWarning(lcShortcuts) << "Another program holds a shortcut key:" << status.error();
        return GlobalShortcutBackendError::shortcutKeyTaken;
    }
    if (!status) {
        qCCritical(lcShortcuts) << "Failed to install global shortcut event tap:" << status.error();
        return GlobalShortcutBackendError::eventTapUnavailable;
    }
    m_running = true;
    // Fn may already be held when the subscription begins, with no new press to tell of it, so its
    // state is read once here.
    m_fnKeyIsDown = m_source->heldModifierKeyCodes().count(ModifierKeyEventState::fnKeyCode) > 0;
    return std::nullopt;
}

void GlobalShortcutBackend::stop()
{
    if (m_running && m_source)
        m_source->unsubscribe(this);
    m_running = false;
    notifyBackendReset();
}

std::optional<GlobalShortcutBackendError> GlobalShortcutBackend::setGrabs(const QList<KeyEventSource::KeyGrab>& grabs)
{
    if (!m_running)
        return std::nullopt;
    // A failure here leaves m_running set and the subscription in place; the caller only learns
    // the reason.
    const Status status = m_source->setGrabs(this, grabs);
    if (KeyEventSource::isKeyTaken(status)) {
        qCWarning(lcShortcuts) << "Another program holds a shortcut key:" << status.error();
        return GlobalShortcutBackendError::shortcutKeyTaken;
    }
    if (!status) {
        qCCritical(lcShortcuts) << "Failed to grab a shortcut key:" << status.error();
        return GlobalShortcutBackendError::eventTapUnavailable;
    }
    return std::nullopt;
}

void GlobalShortcutBackend::notifyBackendReset()
{
    m_fnKeyIsDown = false;
    if (onInputEvent)
        onInputEvent(ShortcutInputEvent::backendReset());
}

void GlobalShortcutBackend::handleKeyboardReset()
{
    notifyBackendReset();
}

ShortcutConsumeDecision GlobalShortcutBackend::report(const ShortcutInputEvent& event)
{
    return onInputEvent ? onInputEvent(event) : ShortcutConsumeDecision::passthrough;
}

bool GlobalShortcutBackend::handleKeyInput(const KeyEventSource::KeyInput& input)
{
    if (ShortcutBinding::isModifierKeyCode(input.keyCode)) {
        if (input.keyCode == ModifierKeyEventState::fnKeyCode)
            m_fnKeyIsDown = input.isDown;
        if (!onInputEvent)
            return false;
        return onInputEvent(ShortcutInputEvent::modifierChanged(input.keyCode, input.isDown)) ==
               ShortcutConsumeDecision::consume;
    }
    // Caps Lock changes a flag, not a key: it is no shortcut input.
    if (input.keyCode == VirtualKey::capsLock)
        return false;
    // Only the press is diverted. Escape's release goes on to the key report below, which lets a
    // shortcut on Escape end.
    if (input.isDown && input.keyCode == VirtualKey::escape) {
        if (input.isRepeat)
            return false;
        return onEscapeKeyPressed ? onEscapeKeyPressed() : false;
    }

    // Fn in the source's set gives way to the own record: held Shift and Fn with m_fnKeyIsDown
    // false is reported as Shift alone.
    VirtualKeyCodeSet snapshot = input.heldModifierKeyCodes;
    snapshot.erase(ModifierKeyEventState::fnKeyCode);
    if (m_fnKeyIsDown)
        snapshot.insert(ModifierKeyEventState::fnKeyCode);
    // The snapshot goes first so that the key is matched against the current modifiers. Both
    // answers are fetched before they are combined, since calling report() inside the || would
    // skip the key report whenever the snapshot was consumed.
    const ShortcutConsumeDecision snapshotAnswer = report(ShortcutInputEvent::modifierSnapshot(snapshot));
    const ShortcutConsumeDecision keyAnswer =
        report(ShortcutInputEvent::keyChanged(input.keyCode, input.isDown, input.isDown && input.isRepeat));
    return snapshotAnswer == ShortcutConsumeDecision::consume || keyAnswer == ShortcutConsumeDecision::consume;
}
