#include "mainwindow/TabView.h"

#include "app/AppState.h"

TabView::TabView(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    // A run's result reaches the tab after its paste, not between the answer and the paste.
    m_queuedRebuild.setGate(&m_appState.viewRefreshGate());
    // Announced before the value is stored: the redraw waits for the next turn.
    connect(&m_appState, &AppState::objectWillChange, this, &TabView::scheduleRebuild);
}

void TabView::scheduleRebuild()
{
    m_queuedRebuild.request();
}

void TabView::drawInitially()
{
    m_drawnInputs = shownInputs();
    rebuild();
}

void TabView::redrawIfChanged()
{
    if (!(shownInputs() == m_drawnInputs))
        redraw();
}

void TabView::redraw()
{
    m_drawnInputs = shownInputs();
    rebuild();
    // Widgets a redraw adds to a visible tab are shown at once, not by a later event, so
    // what the state says is on screen as soon as the redraw returns. Widgets hidden on
    // purpose (and the replaced ones, hidden on their way out) stay hidden.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && !w->isWindow())
            w->show();
}
