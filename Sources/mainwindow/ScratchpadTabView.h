#pragma once

#include "mainwindow/MainWindowWidgets.h"

class MainWindowEnvironment;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The scratchpad: one free text kept in AppState::scratchpadText (stored on every
// change), its word and character counts, copy-all with a short confirmation badge,
// and clear.
class ScratchpadTabView : public TabView {
    Q_OBJECT
public:
    ScratchpadTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;
    bool isCopiedBadgeShown() const;

private:
    ShownInputs shownInputs() const override;
    void copyAll();
    void clearAll();

    MainWindowEnvironment& m_environment;
    QWidget* m_badge;
    RunsLabel* m_description;
    QPlainTextEdit* m_editor;
    QLabel* m_placeholder;
    QLabel* m_words;
    QLabel* m_chars;
    QPushButton* m_copy;
    QPushButton* m_clear;
};
