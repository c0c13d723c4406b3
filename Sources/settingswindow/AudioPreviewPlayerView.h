#pragma once

#include <QWidget>

class AudioPreviewPlayer;
class AudioPreviewPlayerBackend;
class QAbstractButton;
class QLabel;
class Scheduler;

// The run log's compact player for one recording: a round play/stop button, a thin
// progress bar and "elapsed / total". It reads the file's length each time it is shown
// and stops playing when it is hidden. An empty path stands for a file that cannot be
// played: the player stays at 0:00 / 0:00.
class AudioPlayerView final : public QWidget {
    Q_OBJECT
public:
    AudioPlayerView(const QString& audioPath, AudioPreviewPlayerBackend& backend, Scheduler& scheduler,
                    QWidget* parent = nullptr);

    AudioPreviewPlayer& player() const { return *m_player; }
    QAbstractButton* button() const { return m_button; }
    QLabel* timeLabel() const { return m_time; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    AudioPreviewPlayer* m_player;
    QAbstractButton* m_button;
    QWidget* m_bar;
    QLabel* m_time;
};
