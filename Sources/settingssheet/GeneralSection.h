#pragma once

#include <QWidget>

class AppState;
class BrandPillButton;
class DictationShortcutEditor;
class QComboBox;
class QLabel;
class SettingsGroupCard;
class SettingsRow;

// The "Общие" section: the hold shortcut with its inline editor and the warning when a
// known system shortcut takes it, the microphone picker and the recognition language.
// Follows AppState; writes only what the user changes.
class GeneralSection : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSection(AppState& appState, QWidget* parent = nullptr);

    // The chosen microphone's name, "(системный)" for the default or a device not present.
    QString microphoneTitle() const;
    bool isShortcutEditorOpen() const { return m_editor != nullptr; }

private:
    void toggleShortcutEditor();
    void refresh();
    void refreshMicrophones();

    AppState& m_appState;
    QWidget* m_conflictWarning;
    QLabel* m_conflictMessage;
    SettingsGroupCard* m_card;
    SettingsRow* m_shortcutRow;
    BrandPillButton* m_editButton;
    QWidget* m_editorDivider = nullptr;
    DictationShortcutEditor* m_editor = nullptr;
    SettingsRow* m_microphoneRow;
    QComboBox* m_microphonePicker;
};
