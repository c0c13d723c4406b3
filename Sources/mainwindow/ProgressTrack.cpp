/*
 * Paints a rounded track with a fill over its left part. setProgress() only stores the value and
 * asks for a repaint; paintEvent() works out the shapes from the current size.
 */
#include "mainwindow/ProgressTrack.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

ProgressTrack::ProgressTrack(double progress, Look look, QWidget* parent)
    : QWidget(parent), m_progress(progress), m_look(look)
{
    setFixedHeight(look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressTrack::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void ProgressTrack::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    p.setBrush(m_look.track);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // At width 200, progress 0.01 would give 2 px, so a minFill of 4 wins.
    const qreal w = std::max(m_look.minFill, width() * m_progress);
    if (m_look.fillStart == m_look.fillEnd) {
        p.setBrush(m_look.fillStart);
    } else {
        // The gradient spans the fill, not the track, so even a short fill reaches its end colour.
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, m_look.fillStart);
        g.setColorAt(1, m_look.fillEnd);
        p.setBrush(g);
    }
    p.drawRoundedRect(QRectF(0, 0, w, height()), radius, radius);
}
