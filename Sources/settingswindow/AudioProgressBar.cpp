/*
 * Paints a rounded track and an accent-coloured fill whose width is read from the player at paint
 * time; the bar does not listen to the player, so its owner must call update() when the progress
 * changes.
 */
#include "settingswindow/AudioProgressBar.h"

#include "settingswindow/AudioPreviewPlayer.h"
#include "ui/SettingsStyle.h"

#include <QPainter>

#include <algorithm>

AudioProgressBar::AudioProgressBar(AudioPreviewPlayer& player, QWidget* parent) : QWidget(parent), m_player(player)
{
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AudioProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal top = (height() - 4) / 2.0;
    QColor track = SettingsStyle::secondary(palette());
    track.setAlphaF(0.15);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, top, width(), 4), 2, 2);
    // At width 120, 3 s into a 12 s file gives 120 * 0.25 = 30. A negative result is raised to 0
    // and draws no fill.
    const qreal fill = std::max(0.0, width() * m_player.progress());
    if (fill > 0) {
        painter.setBrush(SettingsStyle::systemAccent(palette()));
        painter.drawRoundedRect(QRectF(0, top, fill, 4), 2, 2);
    }
}
