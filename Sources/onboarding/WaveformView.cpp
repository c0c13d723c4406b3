#include "onboarding/WaveformView.h"

#include "app/ZerbKorvelTheme.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr std::array<qreal, WaveformView::barCount> kWeights{0.35, 0.55, 0.75, 0.9, 1.0, 0.9, 0.75, 0.55, 0.35};
constexpr qreal kBarWidth = 3;
constexpr qreal kBarGap = 3;
constexpr int kHeight = 26;
} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void WaveformView::setAudioLevel(float level)
{
    // A level that is not a number draws as silence.
    const float clean = std::isfinite(level) ? level : 0.0f;
    if (clean == m_level)
        return;
    m_level = clean;
    update();
}

qreal WaveformView::barHeight(int index, float level)
{
    const qreal weight = kWeights[std::clamp(index, 0, barCount - 1)];
    const qreal scaled = std::min(std::max<qreal>(level, 0) * weight, 1.0);
    return std::max<qreal>(3, 4 + 20 * scaled);
}

QSize WaveformView::sizeHint() const
{
    return QSize(int(barCount * kBarWidth + (barCount - 1) * kBarGap), kHeight);
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ZerbKorvelTheme::terracottaDeep());
    for (int i = 0; i < barCount; ++i) {
        const qreal h = barHeight(i, m_level);
        const QRectF bar(i * (kBarWidth + kBarGap), (height() - h) / 2, kBarWidth, h);
        p.drawRoundedRect(bar, kBarWidth / 2, kBarWidth / 2);
    }
}
