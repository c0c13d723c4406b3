#pragma once

#include "history/PipelineHistoryItem.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class QAudioOutput;
class QMediaPlayer;

// Plays the saved recording of one run at a time from the audio folder. A recording
// name that is not a plain file name inside the folder is never opened. Main thread.
class RunAudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit RunAudioPlayer(QString audioDirectory, QObject* parent = nullptr);
    ~RunAudioPlayer() override;

    // The recording's full path when the run has one that exists in the folder.
    std::optional<QString> recordingPath(const PipelineHistoryItem& item) const;
    // Starts the run's recording (stopping any other); false when there is none to play.
    bool play(const PipelineHistoryItem& item);
    void stop();
    // The run whose recording is playing (or loading).
    const std::optional<QUuid>& playingItem() const { return m_playing; }
    // The player, once something was played; none before.
    QMediaPlayer* player() const { return m_player; }

Q_SIGNALS:
    void playingItemChanged();

private:
    QString m_directory;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    std::optional<QUuid> m_playing;
};
