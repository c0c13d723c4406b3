#pragma once

#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutCaptureFlag.h"
#include "shortcuts/ShortcutRole.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QLabel;
class ShortcutCaptureRow;
class ShortcutPresetRow;

// The choices for one dictation shortcut role: "Disabled", the presets and the custom row,
// with the owner's validation message below. Reports choices; applying them is the owner's.
class ShortcutRoleSection final : public QWidget {
    Q_OBJECT
public:
    ShortcutRoleSection(AppState& appState, ShortcutRole role, ShortcutBinding selection,
                        std::optional<QString> validationMessage, ShortcutCaptureFlag isCapturing,
                        std::function<void(const ShortcutBinding&)> onSelect, QWidget* parent = nullptr);

    ShortcutRole role() const { return m_role; }
    void setSelection(const ShortcutBinding& selection);
    void setValidationMessage(const std::optional<QString>& message);
    // Re-reads the saved custom shortcut and redraws.
    void refresh();

    ShortcutCaptureRow* captureRow() const { return m_captureRow; }

private:
    AppState& m_appState;
    ShortcutRole m_role;
    ShortcutBinding m_selection;
    std::optional<QString> m_validationMessage;
    std::function<void(const ShortcutBinding&)> m_onSelect;

    ShortcutPresetRow* m_disabledRow;
    QList<std::pair<ShortcutPreset, ShortcutPresetRow*>> m_presetRows;
    ShortcutCaptureRow* m_captureRow;
    QWidget* m_message;
    QLabel* m_messageText;
};
