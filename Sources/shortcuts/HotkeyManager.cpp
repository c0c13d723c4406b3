#include "shortcuts/HotkeyManager.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "shortcuts/DesktopShortcutRequests.h"
#include "shortcuts/ShortcutMatcher.h"

#include <QObject>
#include <QThread>

#include <utility>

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

HotkeyManager::HotkeyManager(KeyEventSource* source, DesktopShortcutSource* desktopShortcuts)
    : m_backend(source), m_desktopShortcuts(desktopShortcuts), m_ownerThread(QThread::currentThread()),
      m_context(std::make_unique<QObject>())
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
    if (m_desktopShortcuts) {
        QObject* context = m_context.get();
        QObject::connect(m_desktopShortcuts, &DesktopShortcutSource::activated, context,
                         [this](const QString& id) { handleDesktopShortcut(id, true); });
        QObject::connect(m_desktopShortcuts, &DesktopShortcutSource::deactivated, context,
                         [this](const QString& id) { handleDesktopShortcut(id, false); });
        QObject::connect(m_desktopShortcuts, &DesktopShortcutSource::shortcutsReset, context,
                         [this] { releaseDesktopShortcuts(true); });
    }
    return std::nullopt;
}

void HotkeyManager::stop()
{
    if (m_backend.isRunning())
        m_backend.stop();
    // After the keys' reset, so that a role both held ends exactly once.
    if (m_desktopShortcuts)
        QObject::disconnect(m_desktopShortcuts, nullptr, m_context.get(), nullptr);
    releaseDesktopShortcuts(!m_destroying);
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
    return m_desktopHold || m_desktopToggle || m_inputState.hasPressedShortcutInputs(m_configuration);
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
    ShortcutMatchResult result = ShortcutMatcher::reduce(m_inputState, event, m_configuration);
    m_inputState = result.state;
    dropEventsTheDesktopHolds(result.emittedEvents);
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

void HotkeyManager::dropEventsTheDesktopHolds(QList<ShortcutEvent>& events) const
{
    events.removeIf([this](ShortcutEvent e) {
        const bool hold = e == ShortcutEvent::holdActivated || e == ShortcutEvent::holdDeactivated;
        return hold ? m_desktopHold : m_desktopToggle;
    });
}

void HotkeyManager::handleDesktopShortcut(const QString& id, bool active)
{
    const std::optional<ShortcutRole> role = DesktopShortcutRequests::role(id);
    if (!role)
        return;
    const bool hold = *role == ShortcutRole::hold;
    if ((hold ? m_configuration.hold : m_configuration.toggle).isDisabled())
        return;
    {
        std::lock_guard lock(m_mutex);
        bool& held = hold ? m_desktopHold : m_desktopToggle;
        // A held key repeats its press: only a change is news.
        if (held == active)
            return;
        held = active;
        // Held by the keys as well: the role changes with them.
        if (hold ? m_inputState.holdIsActive : m_inputState.toggleIsActive)
            return;
    }
    deliverPending();
    const ShortcutEvent event = hold ? (active ? ShortcutEvent::holdActivated : ShortcutEvent::holdDeactivated)
                                     : (active ? ShortcutEvent::toggleActivated : ShortcutEvent::toggleDeactivated);
    if (onShortcutEvent)
        onShortcutEvent(event);
}

void HotkeyManager::releaseDesktopShortcuts(bool publish)
{
    QList<ShortcutEvent> events;
    {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_desktopHold, false) && !m_inputState.holdIsActive)
            events << ShortcutEvent::holdDeactivated;
        if (std::exchange(m_desktopToggle, false) && !m_inputState.toggleIsActive)
            events << ShortcutEvent::toggleDeactivated;
    }
    if (!publish)
        return;
    for (ShortcutEvent e : events) {
        if (onShortcutEvent)
            onShortcutEvent(e);
    }
}
