#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class SetupView;

// What a step of the first-run flow is built with: the view whose state it shows and whose
// members it calls, and the redraws the view runs once the step is placed and after each
// change while it is on screen. The view builds a step anew each time the flow moves to it;
// a step keeps nothing of this object beyond its build.
class SetupFlowStep {
public:
    SetupFlowStep(SetupView& view, std::vector<std::function<void()>>& updaters, std::optional<int>& appliedCodeFocus);

    SetupView& view() const { return m_view; }
    // Adds a redraw of the step's parts from the view's state.
    void onRefresh(std::function<void()> update);
    // The code cell that last took the keyboard focus from the state (the view forgets it
    // with each new step).
    std::optional<int>& appliedCodeFocus() const { return m_appliedCodeFocus; }
    // The error mark and a message, shown while `text` has one.
    QWidget* errorLine(const std::function<std::optional<QString>()>& text, QWidget* parent, bool centred = false);

private:
    SetupView& m_view;
    std::vector<std::function<void()>>& m_updaters;
    std::optional<int>& m_appliedCodeFocus;
};
