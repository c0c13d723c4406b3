/*
 * Looks up a history item's recording on disk and plays it through one QMediaPlayer. m_playing
 * holds the id of the current item: play() sets it, while stop() and the player's own signals
 * clear it, and playingItemChanged reports these changes.
 */
#include "mainwindow/RunAudioPlayer.h"

#include "processing/AudioStorage.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

RunAudioPlayer::RunAudioPlayer(QString audioDirectory, QObject* parent)
    : QObject(parent), m_directory(std::move(audioDirectory))
{
}

RunAudioPlayer::~RunAudioPlayer()
{
    if (m_player)
        m_player->stop();
}

std::optional<QString> RunAudioPlayer::recordingPath(const PipelineHistoryItem& item) const
{
    if (!item.audioFileName() || !AudioStorage::isPlainFileName(*item.audioFileName()))
        return std::nullopt;
    const QString path = m_directory + QLatin1Char('/') + *item.audioFileName();
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return path;
}

bool RunAudioPlayer::play(const PipelineHistoryItem& item)
{
    const std::optional<QString> path = recordingPath(item);
    // Leaves before the player is touched, so a run without a recording doesn't interrupt the one
    // now playing.
    if (!path)
        return false;
    if (!m_player) {
        // Made on first use, so a window that never plays opens no audio stream.
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            if (state == QMediaPlayer::StoppedState && m_playing) {
                m_playing.reset();
                Q_EMIT playingItemChanged();
            }
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this] {
            if (m_playing) {
                m_playing.reset();
                Q_EMIT playingItemChanged();
            }
        });
    }
    // Has to precede the new id: a stopped state raised here then clears the old run's id, not the
    // new one's.
    m_player->stop();
    m_playing = item.id();
    m_player->setSource(QUrl::fromLocalFile(*path));
    m_player->play();
    Q_EMIT playingItemChanged();
    return true;
}

void RunAudioPlayer::stop()
{
    const bool wasPlaying = m_playing.has_value();
    // Cleared before the player stops, so the state handler finds no run and the signal comes
    // once, from below.
    m_playing.reset();
    if (m_player)
        m_player->stop();
    if (wasPlaying)
        Q_EMIT playingItemChanged();
}
