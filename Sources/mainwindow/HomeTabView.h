#pragma once

#include "mainwindow/MetricRow.h"
#include "mainwindow/TabView.h"

class MainWindowEnvironment;
class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The home tab: greeting, today's summary with the newest dictation as a quote, the
// kept runs by day, and the aside with the totals, the voice-profile card and the hold
// shortcut. Everything is derived from the run list at each redraw.
class HomeTabView : public TabView {
    Q_OBJECT
public:
    HomeTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;

private:
    ShownInputs shownInputs() const override;
    QWidget* eyebrow();
    QWidget* asideContent();
    QWidget* voiceProfileCard(int runCount);
    // Draws the aside's spacing and padding in as far as its height needs (see fitAside).
    void applyAsideTightness(double share);
    void fitAside();
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindowEnvironment& m_environment;
    QVBoxLayout* m_main;
    QVBoxLayout* m_aside;
    QScrollArea* m_asideScroll = nullptr;
    QWidget* m_asideContent = nullptr;
    // What the aside's fit draws in, rebuilt with the aside.
    QList<MetricRow*> m_metricRows;
    QBoxLayout* m_cardLayout = nullptr;
    int m_cardBottomTrim = 0;
    QBoxLayout* m_hintLayout = nullptr;
};
