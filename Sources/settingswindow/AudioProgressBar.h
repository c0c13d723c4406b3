#pragma once

#include <QWidget>

class AudioPreviewPlayer;

// The track and, over it, the fill for the player's progress, as capsules 4 high.
class AudioProgressBar final : public QWidget {
public:
    AudioProgressBar(AudioPreviewPlayer& player, QWidget* parent);
    QSize sizeHint() const override { return {120, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AudioPreviewPlayer& m_player;
};
