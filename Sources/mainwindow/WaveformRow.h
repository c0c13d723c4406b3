#pragma once

#include <QWidget>

// The unlocked voice-profile card's row of 22 rounded bars, a still waveform.
class WaveformRow : public QWidget {
public:
    WaveformRow() { setFixedHeight(28); }

protected:
    void paintEvent(QPaintEvent*) override;
};
