#pragma once

#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabView.h"

class MainWindowEnvironment;
class QGraphicsOpacityEffect;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;

// The scratchpad: one free text kept in AppState::scratchpadText (stored on every
// change), its word and character counts, copy-all with a short confirmation badge,
// and clear.
class ScratchpadTabView : public TabView {
    Q_OBJECT
public:
    ScratchpadTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;
    // Whether the copied badge is shown or coming in (false while it fades out).
    bool isCopiedBadgeShown() const { return m_showCopiedToast; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ShownInputs shownInputs() const override;
    void copyAll();
    void clearAll();
    // Fades the badge in over 0.2 s or out over 0.3 s while it slides from or to the top
    // edge of its place; off screen it takes the end state at once.
    void setCopiedToastShown(bool shown);
    void placeBadge(qreal progress);

    MainWindowEnvironment& m_environment;
    bool m_showCopiedToast = false;
    QWidget* m_badgeSlot;
    QWidget* m_badge;
    QGraphicsOpacityEffect* m_badgeOpacity;
    QVariantAnimation* m_badgeTransition;
    RunsLabel* m_description;
    QPlainTextEdit* m_editor;
    QLabel* m_placeholder;
    QLabel* m_words;
    QLabel* m_chars;
    QPushButton* m_copy;
    QPushButton* m_clear;
};
