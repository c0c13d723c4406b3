#pragma once

#include <QString>

// Which of the two configured shortcuts is meant.
enum class ShortcutRole { hold, toggle };

namespace ShortcutRoles {
inline QString title(ShortcutRole role)
{
    return role == ShortcutRole::hold ? QStringLiteral("Hold to Talk") : QStringLiteral("Tap to Toggle");
}

inline ShortcutRole other(ShortcutRole role)
{
    return role == ShortcutRole::hold ? ShortcutRole::toggle : ShortcutRole::hold;
}
} // namespace ShortcutRoles
