#pragma once

#include <QWidget>

class AppState;
class QCheckBox;
class QPushButton;

// The Debug page: runs the recording overlay with a simulated level, shows its
// update-available state on demand, and switches on showing that state after every
// dictation. Everything it shows and changes belongs to AppState, so leaving the page
// does not stop a running preview.
class DebugSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit DebugSettingsView(AppState& appState, QWidget* parent = nullptr);

    QPushButton* overlayButton() const { return m_overlayButton; }
    QPushButton* updateOverlayButton() const { return m_updateOverlayButton; }
    QCheckBox* reminderToggle() const { return m_reminderToggle; }

private:
    void showOverlayState(bool active);

    AppState& m_appState;
    QPushButton* m_overlayButton = nullptr;
    QPushButton* m_updateOverlayButton = nullptr;
    QCheckBox* m_reminderToggle = nullptr;
};
