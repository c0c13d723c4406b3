#include "shortcuts/HotkeyManager.h"

#include "shortcuts/ShortcutMatcher.h"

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

} // namespace

HotkeyManager::HotkeyManager(KeyEventSource* source) : m_backend(source) {}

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
    m_backend.onEscapeKeyPressed = [this] {
        if (m_destroying || !onEscapeKeyPressed)
            return false;
        return onEscapeKeyPressed();
    };
    if (auto error = m_backend.start(keyGrabs(m_configuration, m_escapeWanted))) {
        m_backend.onInputEvent = nullptr;
        m_backend.onEscapeKeyPressed = nullptr;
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
    m_inputState = {};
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

ShortcutConsumeDecision HotkeyManager::handleInputEvent(const ShortcutInputEvent& event)
{
    const ShortcutMatchResult result = ShortcutMatcher::reduce(m_inputState, event, m_configuration);
    m_inputState = result.state;
    for (ShortcutEvent e : result.emittedEvents) {
        if (onShortcutEvent)
            onShortcutEvent(e);
    }
    return result.consumeDecision;
}
