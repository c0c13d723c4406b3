#pragma once

#include "mainwindow/CardFrame.h"
#include "mainwindow/PlanUsage.h"
#include "mainwindow/ProgressTrack.h"

#include <optional>

class MainWindowEnvironment;
class ProgressTrack;
class QLabel;

// The sidebar's plan card: plan, minutes used of the monthly allowance, the renewal day
// and the pricing link. It reads the account service afresh on every refresh(); the window
// refreshes it whenever the state changes, and a refresh that would show the same figures
// leaves the card as it is. Its rows are kept and updated in place.
class PlanUsageCard : public CardFrame {
    Q_OBJECT
public:
    explicit PlanUsageCard(MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void refresh();
    double progress() const { return m_shown ? m_shown->progress : 0; }

private:
    MainWindowEnvironment& m_environment;
    QLabel* m_plan;
    QLabel* m_used;
    QLabel* m_allowance;
    QLabel* m_reset;
    ProgressTrack* m_bar;
    std::optional<PlanUsage> m_shown;
};
