#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AudioPreviewPlayback;
class AudioPreviewPlayerBackend;
class Scheduler;

// The state of the run log's audio preview for one file: idle or playing, the file's
// length and the position of the running playback, fed every 0.05 s while playing. Every
// playback starts at the beginning of the file. It only reads the file. Main thread only.
class AudioPreviewPlayer final : public QObject {
    Q_OBJECT
public:
    static constexpr double progressInterval = 0.05;

    AudioPreviewPlayer(QString audioPath, AudioPreviewPlayerBackend& backend, Scheduler& scheduler,
                       QObject* parent = nullptr);
    ~AudioPreviewPlayer() override;

    const QString& audioPath() const { return m_audioPath; }
    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    double elapsed() const { return m_elapsed; }
    // elapsed / duration, at most 1; 0 while the length is unknown (0 or not a number).
    double progress() const;

    // Reads the file's length; a missing or unreadable file changes nothing.
    void loadDuration();
    // Stops a running playback, or starts one when the file can be opened.
    void togglePlayback();
    // Back to idle: the feed ends, the sound stops, the position goes back to 0.
    void stopPlayback();

    // Whole minutes, a colon and two-digit seconds of the time truncated toward zero
    // ("1:15" for 75.9 s, "60:00" for an hour); a time that is not finite reads "0:00".
    static QString formatDuration(double seconds);

Q_SIGNALS:
    void changed();

private:
    void scheduleProgressTick();
    void progressTick();
    void playbackFinished(quint64 generation);

    QString m_audioPath;
    AudioPreviewPlayerBackend& m_backend;
    Scheduler& m_scheduler;
    std::unique_ptr<AudioPreviewPlayback> m_playback;
    // Cancels the pending progress tick when deleted.
    QPointer<QObject> m_progressToken;
    // Counts playbacks, so the end of an earlier one is told from the end of the current one.
    quint64 m_generation = 0;
    bool m_isPlaying = false;
    double m_duration = 0;
    double m_elapsed = 0;
};
