#pragma once

#include "shortcuts/ShortcutRole.h"
#include "ui/QueuedRefresh.h"

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QLabel;
class ShortcutBinding;
class ShortcutRoleSection;

// Where the user chooses the hold and the toggle shortcut: one role section each, applied
// through AppState::setShortcut, with each role's answer shown under its section, a
// warning when both are off and a tip about the Fn key. Follows AppState's shortcuts.
class DictationShortcutEditor final : public QWidget {
    Q_OBJECT
public:
    // onCaptureStateChange is told whether either section records (may be empty).
    DictationShortcutEditor(AppState& appState, bool showsIntroText, std::function<void(bool)> onCaptureStateChange,
                            QWidget* parent = nullptr);
    ~DictationShortcutEditor() override;

    std::optional<ShortcutRole> activeCaptureRole() const { return m_activeCaptureRole; }
    const std::optional<QString>& validationMessage(ShortcutRole role) const;
    ShortcutRoleSection* section(ShortcutRole role) const;
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void apply(const ShortcutBinding& binding, ShortcutRole role);
    void setCapturing(ShortcutRole role, bool capturing);
    void setActiveCaptureRole(std::optional<ShortcutRole> role);

    AppState& m_appState;
    std::function<void(bool)> m_onCaptureStateChange;
    std::optional<ShortcutRole> m_activeCaptureRole;
    std::optional<QString> m_holdValidationMessage;
    std::optional<QString> m_toggleValidationMessage;
    // Set while the other section's recording is being ended for a new one.
    bool m_switchingCapture = false;
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};
    bool m_reportedGone = false;

    QWidget* m_bothDisabledWarning;
    ShortcutRoleSection* m_holdSection;
    ShortcutRoleSection* m_toggleSection;
    QLabel* m_fnTip;
};
