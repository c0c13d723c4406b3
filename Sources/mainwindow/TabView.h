#pragma once

#include "ui/QueuedRefresh.h"
#include "mainwindow/ShownInputs.h"

#include <QWidget>

class AppState;

// A tab of the main window: it draws itself from AppState and redraws, once per turn of
// the event loop, after the state announced a change of something it shows (rebuild() is
// the redraw).
class TabView : public QWidget {
    Q_OBJECT
public:
    explicit TabView(AppState& appState, QWidget* parent = nullptr);
    // Builds the tab's content from the state (the redraw itself).
    virtual void rebuild() = 0;
    // Redraws now and shows what the redraw added.
    void redraw();

protected:
    void scheduleRebuild();
    // The first draw, from the subclass's constructor.
    void drawInitially();
    // Everything of the state and the world that rebuild() reads. A change the tab does not
    // show (a dictation's status, say) then costs no rebuild, relayout or repaint, which
    // would hold up the dictation on the main thread.
    virtual ShownInputs shownInputs() const = 0;
    AppState& m_appState;

private:
    void redrawIfChanged();

    ShownInputs m_drawnInputs;
    QueuedRefresh m_queuedRebuild{this, [this] { redrawIfChanged(); }};
};
