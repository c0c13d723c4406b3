#pragma once

#include <QColor>
#include <QImage>
#include <QVector>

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

// The home tab's softly pulsing status dot; its timer (at most ten redraws a second)
// runs only while it is visible.
class PulseDot : public QWidget {
    Q_OBJECT
public:
    explicit PulseDot(QWidget* parent = nullptr);
    ~PulseDot() override;
    bool isAnimating() const;
    QSize sizeHint() const override { return {7, 7}; }
    // Its pulse is redrawn at most ten times a second (more often when it shares the
    // frames of a faster animation on screen).
    static constexpr int framesPerSecond = 10;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // The ring's strength is drawn at pulseLevels + 1 steps, each once.
    static constexpr int pulseLevels = 32;
    const QImage& frame(int level, qreal dpr);
    QImage drawFrame(int level, qreal dpr) const;
    static int levelNow();
    void tick();
    int m_shownLevel = -1;
    bool m_animating = false;
    QColor m_backdrop;
    QVector<QImage> m_frames;
    qreal m_frameRatio = 0;
    QColor m_frameBackdrop;
};
