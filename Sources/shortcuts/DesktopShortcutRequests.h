#pragma once

#include "platform/DesktopShortcutSource.h"
#include "shortcuts/ShortcutConfiguration.h"
#include "shortcuts/ShortcutRole.h"

#include <optional>

// The two dictation shortcuts as the desktop is asked for them: under ids of their own,
// with the user's keys (a disabled one is not asked for).
namespace DesktopShortcutRequests {

QString id(ShortcutRole role);
std::optional<ShortcutRole> role(const QString& id);
QList<DesktopShortcutSource::Request> of(const ShortcutConfiguration& configuration);
// The key of one binding for the desktop; none for one it cannot be told (a bare modifier
// other than Menu, or one held with Menu).
std::optional<VirtualKeyCode> keyCode(const ShortcutBinding& binding);
int modifiers(const ShortcutBinding& binding);

} // namespace DesktopShortcutRequests
