#pragma once

#include "mainwindow/TabLayout.h"
#include "mainwindow/TabView.h"

class FlowLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

// The dictionary tab: the user's vocabulary in a plain editor (filled from the stored
// vocabulary when the tab is built), its entries as chips, and the suggested terms to
// add or hide. Save stores the entries joined by ", "; unsaved text is lost when the
// tab is left.
class DictionaryTabView : public TabView {
    Q_OBJECT
public:
    explicit DictionaryTabView(AppState& appState, QWidget* parent = nullptr);
    void rebuild() override;
    QPlainTextEdit* editor() const { return m_editor; }

private:
    ShownInputs shownInputs() const override;
    void refreshEntries();
    void save();

    QLabel* m_headerCount;
    QLabel* m_editorCount;
    QVBoxLayout* m_suggestions;
    QPlainTextEdit* m_editor;
    QWidget* m_preview;
    FlowLayout* m_chips;
};
