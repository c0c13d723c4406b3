#pragma once

#include "platform/DesktopKeybindings.h"

// GSettings through GIO: the schemas installed on this system and the user's values from
// the configured backend (dconf on a GNOME session). A schema or key that is not installed
// gives none; GIO would abort on it otherwise.
class GioDesktopKeybindings final : public DesktopKeybindings {
public:
    std::optional<QStringList> accelerators(const QString& schema, const QString& key) const override;
};
