#pragma once

#include "processing/VoiceMacro.h"

#include <QDialog>

#include <optional>

class AppState;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet in which one voice macro is added (no macro given) or edited. "Сохранить"
// stores the macro into AppState's list at once, in the edited macro's place or at the
// end, and closes the sheet; "Отмена" closes it and changes nothing.
class VoiceMacroEditorView final : public QDialog {
    Q_OBJECT
public:
    VoiceMacroEditorView(AppState& appState, std::optional<VoiceMacro> macro, QWidget* parent = nullptr);

    // The command must be more than white space; the payload counts as typed.
    static bool canSave(const QString& command, const QString& payload);
    // The list after saving `command` and `payload` as the macro `id`: the first macro
    // with that id is replaced in place, else the new one is appended.
    static QList<VoiceMacro> saving(QList<VoiceMacro> macros, const QUuid& id, const QString& command,
                                    const QString& payload);

    const std::optional<VoiceMacro>& macro() const { return m_macro; }
    QLabel* titleLabel() const { return m_title; }
    QLineEdit* commandField() const { return m_command; }
    QPlainTextEdit* payloadEditor() const { return m_payload; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void save();
    void refresh();

    AppState& m_appState;
    std::optional<VoiceMacro> m_macro;
    QLabel* m_title = nullptr;
    QLineEdit* m_command = nullptr;
    QPlainTextEdit* m_payload = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
