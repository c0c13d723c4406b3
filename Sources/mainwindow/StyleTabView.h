#pragma once

#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabView.h"
#include "processing/DictationSurface.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

// The style tab: for each kind of target application, the writing style that the
// clean-up of every dictation asks for. The surface on show is the view's own and starts
// at personal; the choices live in AppState and are stored on every pick. The page is built
// once; a change of the surface or of a choice updates it in place, the segments and the
// cards moving to the new selection inside the snap animation.
class StyleTabView : public TabView {
    Q_OBJECT
public:
    explicit StyleTabView(AppState& appState, QWidget* parent = nullptr);
    void rebuild() override;
    DictationSurface selectedSurface() const { return m_selectedSurface; }
    void selectSurface(DictationSurface surface);

    // The animation a change of selection runs in.
    QVariantAnimation* selectionAnimation() const { return m_snap; }

private:
    ShownInputs shownInputs() const override;
    // The page, built once; refresh() then follows the selection and the stored choices.
    void build();
    void refresh(bool animated);
    void applyEmphasis(qreal progress);
    qreal emphasisOf(QAbstractButton* button) const;

    DictationSurface m_selectedSurface = DictationSurface::personal;
    QVBoxLayout* m_column;
    QVariantAnimation* m_snap;
    QList<QAbstractButton*> m_segments;
    QList<QLabel*> m_segmentTitles;
    QList<QLabel*> m_segmentPresets;
    QLabel* m_tileIcon = nullptr;
    RunsLabel* m_current = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<QAbstractButton*> m_cards;
    QList<QWidget*> m_badges;
    QList<QWidget*> m_chooseLabels;
    QList<QLabel*> m_summaryPresets;
    // Each segment's and card's emphasis when the running change began.
    QList<qreal> m_fromEmphasis;
};
