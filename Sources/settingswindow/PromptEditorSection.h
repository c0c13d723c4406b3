#pragma once

#include "ui/QueuedRefresh.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class AppState;
class PromptTextEditor;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The stored custom prompt an editor section edits, beside its built-in counterpart.
struct PromptEditorBinding {
    QString description;       // the caption at the top
    QString defaultBoxHeading; // the heading of the box that shows the built-in text
    QString builtInPrompt;
    QString builtInDate; // "yyyy-MM-dd" of the built-in text's last revision
    const QString& (AppState::*prompt)() const;
    void (AppState::*setPrompt)(const QString&);
    const QString& (AppState::*stamp)() const;
    void (AppState::*setStamp)(const QString&);
    void (AppState::*promptChanged)(const QString&);
    void (AppState::*stampChanged)(const QString&);
};

// An editor of one prompt that overrides a built-in one: a caption, the updated-default
// banner (while the built-in text was revised after the last edit), the box with the
// built-in text, the editor, and the status row. Every edit is stored at once through
// PromptOverridePolicy; there is no save step. The banner and status follow the stored
// values only, never the editor's text.
class PromptEditorSection final : public QWidget {
    Q_OBJECT
public:
    PromptEditorSection(AppState& appState, PromptEditorBinding binding, QWidget* parent = nullptr);

    // Puts the stored prompt (the built-in one when none is stored) into the editor.
    // Filling is not an edit: nothing is stored and the stamp keeps the day of the
    // user's last edit, which is what the banner compares with the built-in date.
    void load();
    // The editor gets the built-in text; the custom prompt and its stamp are cleared.
    void resetToDefault();
    bool showsDefaultPrompt() const { return m_showDefaultPrompt; }
    void setShowsDefaultPrompt(bool shown);

    QString editorText() const;
    QPlainTextEdit* editor() const;
    QWidget* banner() const { return m_banner; }
    QWidget* defaultBox() const { return m_defaultBox; }
    QWidget* statusLabel() const { return m_statusLabelHolder; }
    QPushButton* resetButton() const { return m_resetButton; }

private:
    void edited();
    void refresh();
    QString today() const;

    AppState& m_appState;
    PromptEditorBinding m_binding;
    std::function<QDateTime()> m_now; // the current moment; tests move it
    bool m_showDefaultPrompt = false;
    bool m_filling = false;

    QWidget* m_banner = nullptr;
    QWidget* m_defaultBox = nullptr;
    PromptTextEditor* m_editor = nullptr;
    QWidget* m_statusLabelHolder = nullptr;
    QVBoxLayout* m_statusLabelLayout = nullptr;
    QWidget* m_statusLabel = nullptr;
    bool m_statusShowsCustom = false;
    QPushButton* m_resetButton = nullptr;
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};

    friend class PromptsSettingsViewTestAccess;
};
