/*
 * Translates the shortcut configuration into requests for the desktop. of() skips disabled
 * bindings and fills each request through id(), keyCode() and modifiers(); role() turns an id back
 * into its shortcut.
 */
#include "shortcuts/DesktopShortcutRequests.h"

#include "platform/KeyEventSource.h"

namespace DesktopShortcutRequests {

QString id(ShortcutRole role)
{
    return role == ShortcutRole::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

std::optional<ShortcutRole> role(const QString& id)
{
    // Compares against id() itself, so both directions share one spelling; an unknown id gives
    // none.
    for (ShortcutRole r : {ShortcutRole::hold, ShortcutRole::toggle}) {
        if (id == DesktopShortcutRequests::id(r))
            return r;
    }
    return std::nullopt;
}

std::optional<VirtualKeyCode> keyCode(const ShortcutBinding& binding)
{
    if (binding.isDisabled() || binding.modifiers.contains(ShortcutModifiers::function()))
        return std::nullopt;
    // The Menu key stands for Fn and is an ordinary key to the desktop; other modifier keys
    // cannot make a shortcut on their own there.
    if (binding.kind == ShortcutBindingKind::modifierKey && binding.keyCode != VirtualKey::function)
        return std::nullopt;
    return binding.keyCode;
}

// Joins one flag per modifier family: a binding with Ctrl and Shift gives controlModifier |
// shiftModifier, one without modifiers gives 0. Fn has no flag here, and keyCode() gives no key
// for such a binding.
int modifiers(const ShortcutBinding& binding)
{
    int flags = 0;
    const std::pair<ShortcutModifiers, int> families[] = {
        {ShortcutModifiers::command(), KeyEventSource::commandModifier},
        {ShortcutModifiers::control(), KeyEventSource::controlModifier},
        {ShortcutModifiers::option(), KeyEventSource::optionModifier},
        {ShortcutModifiers::shift(), KeyEventSource::shiftModifier}};
    for (const auto& [family, flag] : families) {
        if (binding.modifiers.contains(family))
            flags |= flag;
    }
    return flags;
}

QList<DesktopShortcutSource::Request> of(const ShortcutConfiguration& configuration)
{
    QList<DesktopShortcutSource::Request> requests;
    for (const auto& [r, binding, description] :
         {std::tuple{ShortcutRole::hold, &configuration.hold, "Диктовать, пока клавиша нажата"},
          std::tuple{ShortcutRole::toggle, &configuration.toggle, "Начать или закончить диктовку"}}) {
        if (binding->isDisabled())
            continue;
        // A binding the desktop can't be told is still requested, with its id and description but
        // no key.
        requests.append({id(r), QString::fromUtf8(description), keyCode(*binding), modifiers(*binding)});
    }
    return requests;
}

} // namespace DesktopShortcutRequests
