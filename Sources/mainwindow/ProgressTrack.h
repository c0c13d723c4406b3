#pragma once

#include <QColor>
#include <QWidget>

// A rounded bar filled from the left by `progress` (0 to 1), with round ends of half its
// height; the fill is never shorter than `minFill`, so that nothing done still shows.
class ProgressTrack : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor track;
        QColor fillStart; // the fill runs from this colour at its left end ...
        QColor fillEnd;   // ... to this one at its right end
        int height;
        qreal minFill;
    };
    ProgressTrack(double progress, Look look, QWidget* parent = nullptr);
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    Look m_look;
};
