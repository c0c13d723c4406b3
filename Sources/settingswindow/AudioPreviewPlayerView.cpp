/*
 * Lays out the play button, progress bar and time label around one AudioPreviewPlayer and keeps
 * them in step with it. A click goes straight to togglePlayback; the view changes nothing itself
 * but waits for changed(), on which refresh() re-reads the whole state. Showing the widget loads
 * the length and hiding it stops the sound, both of which come back through the same signal.
 */
#include "settingswindow/AudioPreviewPlayerView.h"
#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include "ui/SymbolIcons.h"
#include "settingswindow/AudioPlayButton.h"
#include "settingswindow/AudioPreviewPlayer.h"
#include "settingswindow/AudioProgressBar.h"
#include "ui/SettingsStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

AudioPlayerView::AudioPlayerView(const QString& audioPath, AudioPreviewPlayerBackend& backend, Scheduler& scheduler,
                                 QWidget* parent)
    : QWidget(parent), m_player(new AudioPreviewPlayer(audioPath, backend, scheduler, this))
{
    setObjectName(QStringLiteral("audioPlayer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* button = new AudioPlayButton(this);
    button->setObjectName(QStringLiteral("audioPlayerButton"));
    // Stored as the base type; refresh() casts it back to AudioPlayButton, which holds as long as
    // no other kind of button is assigned here.
    m_button = button;
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    m_bar = new AudioProgressBar(*m_player, this);
    m_bar->setObjectName(QStringLiteral("audioPlayerProgress"));
    layout->addWidget(m_bar, 1, Qt::AlignVCenter);
    QFont mono = SettingsStyle::monospacedCaption();
    // Keeps the monospaced face but takes the pixel size of the caption2 font.
    ZerbKorvelTheme::Typography::setPixels(mono, ZerbKorvelTheme::Typography::pixels(SettingsStyle::caption2()));
    m_time = SettingsStyle::label(QString(), mono, this);
    m_time->setObjectName(QStringLiteral("audioPlayerTime"));
    // The label keeps to its size hint, so the bar, added with stretch 1, takes the remaining
    // width and gives way when the text grows.
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, SettingsStyle::secondary(palette()));
    m_time->setPalette(timePalette);
    layout->addWidget(m_time, 0, Qt::AlignVCenter);

    connect(m_button, &QAbstractButton::clicked, m_player, &AudioPreviewPlayer::togglePlayback);
    connect(m_player, &AudioPreviewPlayer::changed, this, &AudioPlayerView::refresh);
    // No signal has fired yet, so this first call supplies the play symbol and "0:00 / 0:00".
    refresh();
}

void AudioPlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show event, so a recording that became readable while the view was hidden gets
    // its length.
    m_player->loadDuration();
}

void AudioPlayerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_player->stopPlayback();
}

void AudioPlayerView::refresh()
{
    static_cast<AudioPlayButton*>(m_button)->setSymbol(m_player->isPlaying() ? QString(SymbolNames::stopFill)
                                                                             : QString(SymbolNames::playFill));
    m_time->setText(AudioPreviewPlayer::formatDuration(m_player->elapsed()) + QStringLiteral(" / ") +
                    AudioPreviewPlayer::formatDuration(m_player->duration()));
    // The bar keeps no copy of the progress; it asks the player while painting, so a repaint is
    // enough.
    m_bar->update();
}
