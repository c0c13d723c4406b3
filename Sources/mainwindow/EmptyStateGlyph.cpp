#include "mainwindow/EmptyStateGlyph.h"

#include "ui/FrameClock.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"

#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace T = ZerbKorvelTheme;

EmptyStateGlyph::EmptyStateGlyph(QString icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("emptyStateGlyph"));
    setFixedSize(96, 96);
}

EmptyStateGlyph::~EmptyStateGlyph()
{
    if (m_animating)
        FrameClock::shared().release(framesPerSecond);
}

int EmptyStateGlyph::pulseLevelAt(double t)
{
    const qreal scale = 1 + 0.04 * std::sin(1.4 * t);
    return std::clamp(int(std::lround((scale - minPulseScale) / (maxPulseScale - minPulseScale) * pulseLevels)), 0,
                      pulseLevels);
}

double EmptyStateGlyph::now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

QRect EmptyStateGlyph::barsRect()
{
    // Five bars 3 wide and 7 apart, at most 22 high, centred; a pixel of antialiasing around.
    return QRect(48 - 16 - 1, 48 - 11 - 1, 33, 24);
}

void EmptyStateGlyph::tick()
{
    // Only what moves is drawn: the whole glyph when the halo steps to another level, else
    // the bars (and nothing for a still symbol). Inside an opaque card the frame goes
    // straight on screen, the backdrop and then the bars over it, both images prepared
    // once; else, or when that cannot be done, the glyph repaints.
    const double t = now();
    const int level = pulseLevelAt(t);
    const bool haloStepped = level != m_paintedLevel;
    const bool bars = iconAccent(m_icon);
    if (!haloStepped && !bars)
        return;
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const qreal dpr = FrameClock::pixelRatio(*this);
        const int step = barsStepAt(t);
        FrameClock& clock = FrameClock::shared();
        if (haloStepped && clock.present(*this, backdrop(level, dpr), QPoint(0, 0)))
            m_paintedLevel = level;
        if (level == m_paintedLevel && (!bars || clock.present(*this, shownBars(step, dpr), barsRect().topLeft())))
            return;
        // Under a sheet or dialog the glyph waits; the sheet's going repaints it.
        if (FrameClock::liesUnderAnother(*this, rect()))
            return;
    }
    update(haloStepped ? rect() : barsRect());
}

QImage EmptyStateGlyph::composed(const QRect& area, int level, int step, qreal dpr)
{
    QImage image(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(-area.topLeft(), backdrop(level, dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (iconAccent(m_icon))
        p.drawImage(barsRect().topLeft() - area.topLeft(), barsFrame(step, dpr));
    p.end();
    return image;
}

bool EmptyStateGlyph::iconAccent(const QString& icon)
{
    return icon == QLatin1String("mic.slash") || icon == QLatin1String("clock") || icon == QLatin1String("waveform");
}

bool EmptyStateGlyph::isAnimating() const
{
    return m_animating;
}

namespace {
// Runs `exposed` whenever the window it watches is exposed again.
class ExposeWatcher final : public QObject {
public:
    ExposeWatcher(std::function<void()> exposed, QObject* parent) : QObject(parent), m_exposed(std::move(exposed))
    {
        setObjectName(QStringLiteral("exposeWatcher"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            m_exposed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_exposed;
};
} // namespace

void EmptyStateGlyph::showEvent(QShowEvent*)
{
    // An uncovered window shows what the glyph last painted, not the frames put on screen
    // since: the next frame draws the halo again.
    if (QWindow* handle = window()->windowHandle()) {
        QObject* watcher = findChild<QObject*>(QStringLiteral("exposeWatcher"), Qt::FindDirectChildrenOnly);
        if (!watcher)
            watcher = new ExposeWatcher([this] { m_paintedLevel = -1; }, this);
        handle->removeEventFilter(watcher);
        handle->installEventFilter(watcher);
    }
    // Inside an opaque card the glyph draws the card's fill behind itself, so that a frame
    // of its animation repaints it alone and not every widget under it.
    const auto* card = qobject_cast<const CardFrame*>(parentWidget());
    setAttribute(Qt::WA_OpaquePaintEvent, card && card->isOpaque());
    if (!m_animating) {
        m_animating = true;
        connect(&FrameClock::shared(), &FrameClock::frame, this, &EmptyStateGlyph::tick);
        FrameClock::shared().hold(framesPerSecond);
    }
}
void EmptyStateGlyph::hideEvent(QHideEvent*)
{
    if (m_animating) {
        m_animating = false;
        disconnect(&FrameClock::shared(), &FrameClock::frame, this, &EmptyStateGlyph::tick);
        FrameClock::shared().release(framesPerSecond);
    }
}

const QImage& EmptyStateGlyph::backdrop(int level, qreal dpr)
{
    // Inside an opaque card the images carry the card's fill as it lies under the glyph, so
    // a frame is one opaque copy; they are redrawn when the glyph moves in its card.
    const auto* card = testAttribute(Qt::WA_OpaquePaintEvent) ? static_cast<const CardFrame*>(parentWidget()) : nullptr;
    const QRect placeInCard = card ? QRect(pos(), card->size()) : QRect();
    if (m_backdropRatio != dpr || m_backdropPlace != placeInCard) {
        m_backdrops.clear();
        m_shownBars.clear();
        m_backdropRatio = dpr;
        m_backdropPlace = placeInCard;
    }
    if (m_backdrops.isEmpty()) {
        // All steps at once, when the glyph is first shown, rather than one in some later frame.
        for (int other = 0; other <= pulseLevels; ++other)
            m_backdrops << drawBackdrop(other, dpr, card);
    }
    return m_backdrops.at(level);
}

QImage EmptyStateGlyph::drawBackdrop(int level, qreal dpr, const CardFrame* card) const
{
    QImage drawn(QSize(96, 96) * dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    if (card)
        card->paintFill(p, pos());
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(48, 48);
    const qreal scale = minPulseScale + level * (maxPulseScale - minPulseScale) / pulseLevels;
    p.setPen(Qt::NoPen);
    // The halo, softened by a few widening rings in place of a blur.
    for (int i = 4; i >= 0; --i) {
        const qreal r = 48 * scale - i * 2;
        p.setBrush(T::withOpacity(T::terracotta(), 0.12 / 5 * (5 - i)));
        p.drawEllipse(c, r, r);
    }
    p.setBrush(T::withOpacity(T::terracotta(), 0.16));
    p.drawEllipse(c, 36, 36);
    if (!iconAccent(m_icon))
        p.drawImage(QPointF(c.x() - 12, c.y() - 12), SymbolIcons::image(m_icon, 24, T::terracottaDeep()));
    // Returned only once drawn: a copy taken while a painter is open on the image is a deep one.
    p.end();
    return drawn;
}

int EmptyStateGlyph::barsStepAt(double t)
{
    // All five bars repeat every π / 2.2 s.
    const double period = M_PI / 2.2;
    return std::clamp(int(std::fmod(t, period) / period * barsSteps), 0, barsSteps - 1);
}

const QImage& EmptyStateGlyph::barsFrame(int step, qreal dpr)
{
    if (m_barsRatio != dpr) {
        m_barsFrames.clear();
        m_barsRatio = dpr;
    }
    if (m_barsFrames.isEmpty()) {
        for (int other = 0; other < barsSteps; ++other)
            m_barsFrames << drawBars(other, dpr);
    }
    return m_barsFrames.at(step);
}

const QImage& EmptyStateGlyph::shownBars(int step, qreal dpr)
{
    // The bars on the backdrop beneath them, the same at every step of the halo, which
    // never reaches in so far.
    backdrop(0, dpr);
    if (m_shownBars.isEmpty()) {
        for (int other = 0; other < barsSteps; ++other)
            m_shownBars << composed(barsRect(), 0, other, dpr);
    }
    return m_shownBars.at(step);
}

QImage EmptyStateGlyph::drawBars(int step, qreal dpr)
{
    const QRect area = barsRect();
    QImage drawn(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(Qt::transparent);
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(T::withOpacity(T::terracottaDeep(), 0.85));
        const double t = step * (M_PI / 2.2) / barsSteps;
        const QPointF c(48, 48);
        const qreal rowWidth = 5 * 3 + 4 * 4;
        for (int i = 0; i < 5; ++i) {
            const qreal h = 8 + 14 * std::fabs(std::sin(2.2 * t - 0.45 * i));
            const qreal x = c.x() - rowWidth / 2 + i * 7;
            p.drawRoundedRect(QRectF(x, c.y() - h / 2, 3, h), 1.5, 1.5);
        }
    }
    return drawn;
}

void EmptyStateGlyph::paintEvent(QPaintEvent* event)
{
    const double t = now();
    const int level = pulseLevelAt(t);
    // The halo stepped since only the bars were asked for: the rest follows in the next
    // frame. A repaint of the whole glyph already shows the new step.
    if (level != m_paintedLevel && !QRegion(rect()).subtracted(event->region()).isEmpty())
        update();
    m_paintedLevel = level;
    const qreal dpr = devicePixelRatioF();
    // A frame is one or two copies of images drawn once: the backdrop at its step of the
    // pulse (an opaque one replaces what lies under it, no blending), then the bars at
    // their step.
    QPainter p(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), backdrop(level, dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (iconAccent(m_icon))
        p.drawImage(barsRect().topLeft(), barsFrame(barsStepAt(t), dpr));
}
