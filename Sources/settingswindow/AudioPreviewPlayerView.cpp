#include "settingswindow/AudioPreviewPlayerView.h"
#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include "settingswindow/AudioPreviewPlayer.h"
#include "ui/SettingsStyle.h"
#include "ui/SymbolIcons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The round button: the symbol on a circle of the accent colour at 15 %.
class PlayButton final : public QAbstractButton {
public:
    explicit PlayButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        KeyboardFocus::makeFocusable(*this);
    }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        setProperty("symbol", symbol);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor circle = SettingsStyle::systemAccent(palette());
        circle.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(circle);
        painter.drawEllipse(QRectF(rect()));
        const int size = 16;
        painter.drawImage(QRect((width() - size) / 2, (height() - size) / 2, size, size),
                          SymbolIcons::image(m_symbol, size, SettingsStyle::systemAccent(palette())));
        KeyboardFocus::paintRing(painter, *this, QRectF(rect()), width() / 2.0);
    }

private:
    QString m_symbol;
};

// The track and, over it, the fill for the player's progress, as capsules 4 high.
class ProgressBar final : public QWidget {
public:
    ProgressBar(AudioPreviewPlayer& player, QWidget* parent) : QWidget(parent), m_player(player)
    {
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {120, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal top = (height() - 4) / 2.0;
        QColor track = SettingsStyle::secondary(palette());
        track.setAlphaF(0.15);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(0, top, width(), 4), 2, 2);
        const qreal fill = std::max(0.0, width() * m_player.progress());
        if (fill > 0) {
            painter.setBrush(SettingsStyle::systemAccent(palette()));
            painter.drawRoundedRect(QRectF(0, top, fill, 4), 2, 2);
        }
    }

private:
    AudioPreviewPlayer& m_player;
};

} // namespace

AudioPlayerView::AudioPlayerView(const QString& audioPath, AudioPreviewPlayerBackend& backend, Scheduler& scheduler,
                                 QWidget* parent)
    : QWidget(parent), m_player(new AudioPreviewPlayer(audioPath, backend, scheduler, this))
{
    setObjectName(QStringLiteral("audioPlayer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* button = new PlayButton(this);
    button->setObjectName(QStringLiteral("audioPlayerButton"));
    m_button = button;
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    m_bar = new ProgressBar(*m_player, this);
    m_bar->setObjectName(QStringLiteral("audioPlayerProgress"));
    layout->addWidget(m_bar, 1, Qt::AlignVCenter);
    QFont mono = SettingsStyle::monospacedCaption();
    ZerbKorvelTheme::Typography::setPixels(mono, ZerbKorvelTheme::Typography::pixels(SettingsStyle::caption2()));
    m_time = SettingsStyle::label(QString(), mono, this);
    m_time->setObjectName(QStringLiteral("audioPlayerTime"));
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, SettingsStyle::secondary(palette()));
    m_time->setPalette(timePalette);
    layout->addWidget(m_time, 0, Qt::AlignVCenter);

    connect(m_button, &QAbstractButton::clicked, m_player, &AudioPreviewPlayer::togglePlayback);
    connect(m_player, &AudioPreviewPlayer::changed, this, &AudioPlayerView::refresh);
    refresh();
}

void AudioPlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_player->loadDuration();
}

void AudioPlayerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_player->stopPlayback();
}

void AudioPlayerView::refresh()
{
    static_cast<PlayButton*>(m_button)->setSymbol(m_player->isPlaying() ? QString(SymbolNames::stopFill)
                                                                        : QString(SymbolNames::playFill));
    m_time->setText(AudioPreviewPlayer::formatDuration(m_player->elapsed()) + QStringLiteral(" / ") +
                    AudioPreviewPlayer::formatDuration(m_player->duration()));
    m_bar->update();
}
