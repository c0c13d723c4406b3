#include "shortcuts/HotkeyManager.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "shortcuts/ShortcutMatcher.h"

#include <QObject>
#include <QThread>

namespace {

int grabModifiers(ShortcutModifiers modifiers)
{
    int flags = 0;
    if (modifiers.contains(ShortcutModifiers::command()))
        flags |= KeyEventSource::commandModifier;
    if (modifiers.contains(ShortcutModifiers::control()))
        flags |= KeyEventSource::controlModifier;
    if (modifiers.contains(ShortcutModifiers::option()))
        flags |= KeyEventSource::optionModifier;
    if (modifiers.contains(ShortcutModifiers::shift()))
        flags |= KeyEventSource::shiftModifier;
    return flags;
}

// A shortcut on Escape must see Escape's presses, which otherwise only cancel.
bool usesEscape(const ShortcutConfiguration& configuration)
{
    for (const ShortcutBinding* binding : {&configuration.hold, &configuration.toggle}) {
        if (binding->kind == ShortcutBindingKind::key && binding->keyCode == VirtualKey::escape)
            return true;
    }
    return false;
}

} // namespace

HotkeyManager::HotkeyManager(KeyEventSource* source)
    : m_backend(source), m_ownerThread(QThread::currentThread()), m_context(std::make_unique<QObject>())
{
}

HotkeyManager::~HotkeyManager()
{
    // The backend's callbacks answer passthrough from here on and publish nothing.
    m_destroying = true;
    stop();
}

QList<KeyEventSource::KeyGrab> HotkeyManager::keyGrabs(const ShortcutConfiguration& configuration, bool escapeWanted)
{
    QList<KeyEventSource::KeyGrab> grabs;
    auto add = [&grabs](const KeyEventSource::KeyGrab& grab) {
        if (!grabs.contains(grab))
            grabs << grab;
    };
    for (const ShortcutBinding* binding : {&configuration.hold, &configuration.toggle}) {
        if (binding->isDisabled())
            continue;
        // The press that completes the binding with only its own modifiers held must be
        // ours to swallow, or the shortcut cannot work at all.
        add({binding->keyCode, grabModifiers(binding->modifiers), true});
        // A modifier pressed last can complete the binding too; those grabs are a bonus.
        ShortcutModifiers families = binding->modifiers;
        if (binding->exactModifierKeyCodes)
            families |= ShortcutBinding::modifiersForKeyCodes(*binding->exactModifierKeyCodes);
        for (VirtualKeyCode code : ShortcutBinding::matchingModifierKeyCodes(families)) {
            if (code != binding->keyCode)
                add({code, 0, false});
        }
    }
    if (escapeWanted)
        add({VirtualKey::escape, 0, false});
    return grabs;
}

std::optional<GlobalShortcutBackendError> HotkeyManager::start(const ShortcutConfiguration& configuration)
{
    stop();
    m_configuration = configuration;
    m_backend.onInputEvent = [this](const ShortcutInputEvent& event) {
        return m_destroying ? ShortcutConsumeDecision::passthrough : handleInputEvent(event);
    };
    // The backend offers Escape's presses only here. While a shortcut is on Escape they are
    // that shortcut's input like any key's, and only a press the shortcuts leave alone (Escape
    // with other modifiers than its shortcut's) may still cancel.
    m_backend.onEscapeKeyPressed = [this, escapeShortcut = usesEscape(m_configuration)] {
        if (m_destroying)
            return false;
        if (escapeShortcut &&
            handleInputEvent(ShortcutInputEvent::keyChanged(VirtualKey::escape, true, false)) ==
                ShortcutConsumeDecision::consume)
            return true;
        return handleEscapeKeyPress();
    };
    if (auto error = m_backend.start(keyGrabs(m_configuration, m_escapeWanted))) {
        m_backend.onInputEvent = nullptr;
        m_backend.onEscapeKeyPressed = nullptr;
        std::lock_guard lock(m_mutex);
        m_inputState = {};
        return error;
    }
    return std::nullopt;
}

void HotkeyManager::stop()
{
    if (m_backend.isRunning())
        m_backend.stop();
    m_backend.onInputEvent = nullptr;
    m_backend.onEscapeKeyPressed = nullptr;
    std::lock_guard lock(m_mutex);
    m_inputState = {};
}

ShortcutModifiers HotkeyManager::currentPressedModifiers() const
{
    std::lock_guard lock(m_mutex);
    return m_inputState.currentModifiers();
}

bool HotkeyManager::hasPressedShortcutInputs() const
{
    std::lock_guard lock(m_mutex);
    return m_inputState.hasPressedShortcutInputs(m_configuration);
}

void HotkeyManager::setEscapeKeyCaptureWanted(bool wanted)
{
    if (m_escapeWanted == wanted)
        return;
    m_escapeWanted = wanted;
    if (m_backend.isRunning()) {
        // Escape grabs are never mustSucceed, so this cannot fail the monitor.
        m_backend.setGrabs(keyGrabs(m_configuration, m_escapeWanted));
    }
}

bool HotkeyManager::onOwnThread() const
{
    return QThread::currentThread() == m_ownerThread;
}

ShortcutConsumeDecision HotkeyManager::handleInputEvent(const ShortcutInputEvent& event)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (onOwnThread()) {
        lock.lock();
    } else if (!lock.try_lock_for(answerBound)) {
        // The desktop's keyboard waits for this answer: rather pass the key on.
        qCWarning(lcShortcuts) << "Shortcut state busy; a key passes unmatched";
        return ShortcutConsumeDecision::passthrough;
    }
    const ShortcutMatchResult result = ShortcutMatcher::reduce(m_inputState, event, m_configuration);
    m_inputState = result.state;
    if (!onOwnThread()) {
        if (!result.emittedEvents.isEmpty()) {
            for (ShortcutEvent e : result.emittedEvents)
                m_pending << Pending{e};
            postToOwner(m_context.get(), [this] { deliverPending(); });
        }
        return result.consumeDecision;
    }
    lock.unlock();
    // What the source's thread handed over comes first.
    deliverPending();
    for (ShortcutEvent e : result.emittedEvents) {
        if (onShortcutEvent)
            onShortcutEvent(e);
    }
    return result.consumeDecision;
}

bool HotkeyManager::handleEscapeKeyPress()
{
    if (onOwnThread()) {
        deliverPending();
        if (m_ownWindowHasKeyboard)
            return false;
        return onEscapeKeyPressed ? onEscapeKeyPressed() : false;
    }
    // As the key goes down: the press the window takes is no cancel of ours.
    if (m_ownWindowHasKeyboard)
        return false;
    // The owner wants Escape captured exactly while it would take it; it is told later.
    const bool take = m_escapeWanted;
    {
        std::lock_guard lock(m_mutex);
        m_pending << Pending{std::nullopt};
    }
    postToOwner(m_context.get(), [this] { deliverPending(); });
    return take;
}

void HotkeyManager::deliverPending()
{
    QList<Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    if (m_destroying)
        return;
    for (const Pending& p : pending) {
        if (p.event) {
            if (onShortcutEvent)
                onShortcutEvent(*p.event);
        } else if (onEscapeKeyPressed) {
            onEscapeKeyPressed();
        }
    }
}
