/*
 * Turns a playback object and a repeating timer into a small idle/playing state that reports
 * through changed(). togglePlayback obtains the playback from the backend and starts the tick
 * chain; progressTick copies the position and keeps the chain going. A user's stop and a natural
 * end both finish in stopPlayback, which resets the state. A generation number and the emptiness
 * of m_playback together decide whether a reported end still matters.
 */
#include "settingswindow/AudioPreviewPlayer.h"

#include "platform/Scheduler.h"
#include "settingswindow/AudioPreviewPlayerBackend.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

// The backend and the scheduler are kept by reference, not owned, so both must outlive the
// player's use of them.
AudioPreviewPlayer::AudioPreviewPlayer(QString audioPath, AudioPreviewPlayerBackend& backend, Scheduler& scheduler,
                                       QObject* parent)
    : QObject(parent), m_audioPath(std::move(audioPath)), m_backend(backend), m_scheduler(scheduler)
{
}

AudioPreviewPlayer::~AudioPreviewPlayer()
{
    // The token is also a child of this object, but children go after the members; deleting it
    // here cancels the tick while the state it reads still exists.
    delete m_progressToken.data();
    if (m_playback)
        m_playback->stop();
}

double AudioPreviewPlayer::progress() const
{
    // Written as a negation so that a NaN length also gives 0; a plain "<= 0" test would let NaN
    // through to the division.
    if (!(m_duration > 0))
        return 0;
    return std::min(m_elapsed / m_duration, 1.0);
}

void AudioPreviewPlayer::loadDuration()
{
    if (m_audioPath.isEmpty() || !QFileInfo(m_audioPath).isFile())
        return;
    const std::optional<double> length = m_backend.duration(m_audioPath);
    if (!length)
        return;
    m_duration = *length;
    Q_EMIT changed();
}

void AudioPreviewPlayer::togglePlayback()
{
    if (m_isPlaying) {
        stopPlayback();
        return;
    }
    if (m_audioPath.isEmpty() || !QFileInfo(m_audioPath).isFile())
        return;
    // Taken before play() so the callback carries its own number: if playback 1 is stopped and 2
    // started, a late end of 1 finds m_generation at 2 and is dropped.
    const quint64 generation = ++m_generation;
    QPointer<AudioPreviewPlayer> self(this);
    std::unique_ptr<AudioPreviewPlayback> playback = m_backend.play(m_audioPath, [self, generation] {
        if (self)
            self->playbackFinished(generation);
    });
    if (!playback)
        return;
    m_playback = std::move(playback);
    m_isPlaying = true;
    m_elapsed = 0;
    scheduleProgressTick();
    Q_EMIT changed();
}

void AudioPreviewPlayer::stopPlayback()
{
    delete m_progressToken.data();
    // Moving the pointer out empties m_playback first, so a late end of this playback is ignored
    // even when no newer one has raised the generation.
    if (std::unique_ptr<AudioPreviewPlayback> playback = std::move(m_playback))
        playback->stop();
    // Worked out before the reset; stopping an idle player therefore emits nothing.
    const bool changedState = m_isPlaying || m_elapsed != 0;
    m_isPlaying = false;
    m_elapsed = 0;
    if (changedState)
        Q_EMIT changed();
}

void AudioPreviewPlayer::playbackFinished(quint64 generation)
{
    // The end of a playback that was stopped and replaced arrives late; it must not
    // stop the one playing now.
    if (generation != m_generation || !m_playback)
        return;
    stopPlayback();
}

void AudioPreviewPlayer::scheduleProgressTick()
{
    // At most one feed: the old one is cancelled before a new one starts.
    delete m_progressToken.data();
    auto* token = new QObject(this);
    m_progressToken = token;
    m_scheduler.schedule(progressInterval, token, [this] { progressTick(); });
}

void AudioPreviewPlayer::progressTick()
{
    // The token of the tick now running goes once the tick has returned.
    if (QObject* fired = m_progressToken.data()) {
        // Cleared before rescheduling, because scheduleProgressTick would otherwise delete the
        // token at once, in the middle of its own tick.
        m_progressToken.clear();
        fired->deleteLater();
    }
    // Rescheduled ahead of the early returns, so the feed survives ticks during which the sound
    // has not started yet or the position has not moved.
    scheduleProgressTick();
    if (!m_playback || !m_playback->isPlaying())
        return;
    const double position = m_playback->currentTime();
    if (position == m_elapsed)
        return;
    m_elapsed = position;
    Q_EMIT changed();
}

QString AudioPreviewPlayer::formatDuration(double seconds)
{
    // The bound keeps the value within what qint64 can hold; converting a larger double would be
    // undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 1e15)
        return QStringLiteral("0:00");
    const qint64 whole = qint64(std::trunc(seconds));
    const qint64 minutes = whole / 60;
    const qint64 rest = whole % 60;
    return QString::number(minutes) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}
