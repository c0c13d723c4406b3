#pragma once

#include "mainwindow/MainWindowWidgets.h"
#include "processing/DictationSurface.h"

class QVBoxLayout;

// The style tab: for each kind of target application, the writing style that the
// clean-up of every dictation asks for. The surface on show is the view's own and starts
// at personal; the choices live in AppState and are stored on every pick.
class StyleTabView : public TabView {
    Q_OBJECT
public:
    explicit StyleTabView(AppState& appState, QWidget* parent = nullptr);
    void rebuild() override;
    DictationSurface selectedSurface() const { return m_selectedSurface; }
    void selectSurface(DictationSurface surface);

private:
    ShownInputs shownInputs() const override;
    DictationSurface m_selectedSurface = DictationSurface::personal;
    QVBoxLayout* m_column;
};
