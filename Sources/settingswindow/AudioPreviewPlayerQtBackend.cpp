/*
 * Measures files with libsndfile and plays them with a QMediaPlayer owned by the returned playback
 * object. play() first requires a readable length, then builds the playback, which starts in its
 * constructor. The end of the media and errors travel from the player's signals through the
 * application's event queue to the finished callback. Stopping cuts those signals before it
 * silences the player.
 */
#include "settingswindow/AudioPreviewPlayerQtBackend.h"

#include "platform/PostToOwner.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include <sndfile.h>

namespace {

// Owns the player through a raw pointer; the audio output is the player's child and is deleted
// with it.
class QtAudioPreviewPlayback final : public AudioPreviewPlayback {
public:
    QtAudioPreviewPlayback(const QString& path, std::function<void()> finished)
        : m_player(new QMediaPlayer), m_output(new QAudioOutput(m_player))
    {
        m_player->setAudioOutput(m_output);
        // Handed over through the event queue, so the owner never hears of the end
        // from inside one of its own calls into the player.
        auto report = [finished = std::move(finished)] {
            // Without an application object there is no queue to post to, and the end is dropped.
            if (QCoreApplication* app = QCoreApplication::instance())
                postToOwner(app, finished);
        };
        // Connected before setSource() and play(), so a failure signalled during either call is
        // still reported. One bad file may raise both InvalidMedia and errorOccurred, so finished
        // can run more than once and its receiver must tolerate that.
        QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                         [report](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                                 report();
                         });
        QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player, [report] { report(); });
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }
    ~QtAudioPreviewPlayback() override
    {
        stop();
        delete m_player;
    }

    bool isPlaying() const override { return m_player->playbackState() == QMediaPlayer::PlayingState; }
    double currentTime() const override { return double(m_player->position()) / 1000.0; }
    void stop() override
    {
        // Must precede the stop so that signals raised by stopping do not count as an end. A
        // report already posted is not recalled by this.
        QObject::disconnect(m_player, nullptr, m_player, nullptr);
        m_player->stop();
    }

private:
    QMediaPlayer* m_player;
    QAudioOutput* m_output;
};

} // namespace

AudioPreviewPlayerQtBackend& AudioPreviewPlayerQtBackend::shared()
{
    static AudioPreviewPlayerQtBackend backend;
    return backend;
}

std::optional<double> AudioPreviewPlayerQtBackend::duration(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    // A zero rate would make the division below meaningless. Zero frames pass and give a length of
    // 0, which still counts as readable.
    if (info.samplerate <= 0 || info.frames < 0)
        return std::nullopt;
    // For example, 441000 frames at 44100 per second give 10.0 seconds.
    return double(info.frames) / double(info.samplerate);
}

std::unique_ptr<AudioPreviewPlayback> AudioPreviewPlayerQtBackend::play(const QString& path,
                                                                        std::function<void()> finished)
{
    // A file libsndfile cannot read is not handed to the player either.
    if (!duration(path))
        return nullptr;
    return std::make_unique<QtAudioPreviewPlayback>(path, std::move(finished));
}
