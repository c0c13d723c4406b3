#pragma once

#include "processing/VoiceMacro.h"
#include "settingswindow/VoiceMacroEditorView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class QPushButton;
class QVBoxLayout;

// The Voice Macros page of the settings window, the one place where macros are created,
// changed and deleted: the list in AppState's order with an edit and a delete button per
// row, and the editor sheet. Every change writes the whole list back at once.
class VoiceMacrosSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit VoiceMacrosSettingsView(AppState& appState, QWidget* parent = nullptr);

    bool showingAddMacro() const { return m_showingAddMacro; }
    const std::optional<VoiceMacro>& editingMacro() const { return m_editingMacro; }
    // The open sheet, or null.
    VoiceMacroEditorView* editor() const { return m_editor; }
    QPushButton* addButton() const { return m_addButton; }
    QWidget* emptyState() const { return m_emptyState; }
    QWidget* list() const { return m_list; }
    // The rows in list order; each has "editMacroButton" and "deleteMacroButton" children.
    const QList<QWidget*>& rows() const { return m_rows; }

    void addMacro();
    void editMacro(const VoiceMacro& macro);
    void deleteMacro(const QUuid& id);

private:
    void showSheet();
    void sheetClosed();
    void rebuild(const QList<VoiceMacro>& macros);

    AppState& m_appState;
    bool m_showingAddMacro = false;
    std::optional<VoiceMacro> m_editingMacro;
    QPointer<VoiceMacroEditorView> m_editor;
    QPushButton* m_addButton = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<QWidget*> m_rows;
};
