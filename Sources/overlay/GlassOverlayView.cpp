/*
 * Paints the recording overlay for each phase and turns clicks on it into the stop and update
 * callbacks. State signals lead to stateChanged() or levelChanged(), which record where a
 * transition starts and ask for a repaint; paintEvent() then works out the picture from the
 * current look and the time. A phase change keeps the previous look in m_outgoing and cross-fades
 * it with the new one. One timer supplies frames while something moves and is stopped otherwise.
 * The geometry helpers are shared by painting, hit testing and the mask, so a change to them
 * affects these together.
 */
#include "overlay/GlassOverlayView.h"

#include "overlay/OverlayMotion.h"
#include "overlay/RecordingOverlayState.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Theme = ZerbKorvelTheme;

namespace {

constexpr double kSnapResponse = 0.28;
constexpr double kSnapDamping = 0.78;

double corner(bool compact)
{
    return compact ? 19 : 22;
}
double innerHPadding(bool compact)
{
    return compact ? 10 : 14;
}
double rowSpacing(bool compact)
{
    return compact ? 8 : 12;
}

// Anchored by its left edge and vertical middle, which is how the rows below place their marks: x
// runs from the left, everything shares one centre line.
QRectF centredSquare(double x, double centreY, double side)
{
    return {x, centreY - side / 2, side, side};
}

void drawSymbol(QPainter& p, const QString& name, const QRectF& frame, double points, const QColor& color)
{
    // The icon font's glyphs fill their em box; a touch larger than the text size matches
    // the visual weight of a symbol set at that size.
    const int px = std::max(1, int(std::lround(points * 1.25)));
    // The image is requested for the device's pixel ratio but drawn into a rectangle in logical
    // pixels, so its size stays the same on dense screens. For 16 points px is 20, and for 10
    // points 12.5 rounds to 13.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage image = SymbolIcons::image(name, px, color, dpr);
    const QSizeF size(px, px);
    p.drawImage(QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
}

void drawSoftShadow(QPainter& p, const QRectF& circle, double blur, QPointF offset, const QColor& color)
{
    // A blurred disc as a radial ramp: cheap, and no effect object per widget.
    const QRectF r = circle.translated(offset);
    // For a 44 pixel disc with blur 6 the radius is 22 + 6 = 28 and inner is 19 / 28, about 0.68:
    // full colour up to 19 pixels from the centre, then a fade to nothing at 28.
    const double radius = r.width() / 2 + blur;
    QRadialGradient g(r.center(), radius);
    const double inner = (r.width() / 2 - blur / 2) / radius;
    g.setColorAt(0, color);
    g.setColorAt(std::clamp(inner, 0.0, 1.0), color);
    g.setColorAt(1, Theme::withOpacity(color, 0));
    // The painter is left without a pen and with the gradient as its brush, so callers must set
    // their own before drawing the shape on top.
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r.center(), radius, radius);
}

} // namespace

GlassOverlayView::GlassOverlayView(RecordingOverlayState& state, std::function<void()> onStopButtonPressed,
                                   std::function<void()> onUpdateOverlayPressed, QWidget* parent)
    : QWidget(parent), m_state(&state), m_onStop(std::move(onStopButtonPressed)),
      m_onUpdate(std::move(onUpdateOverlayPressed)), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    // Both ends start equal, so there is no level movement until the first levelChanged(). A NaN
    // would spread through the spring's arithmetic and is taken as 0.
    m_levelFrom = m_levelTo = std::isnan(state.audioLevel()) ? 0.0 : state.audioLevel();
    m_lookBeforeChange = currentLook();
    // Two signals are needed because the state overwrites its values in place: the first saves the
    // old look, the second compares it with the new one.
    connect(&state, &RecordingOverlayState::aboutToChange, this, &GlassOverlayView::stateAboutToChange);
    connect(&state, &RecordingOverlayState::changed, this, &GlassOverlayView::stateChanged);
    connect(&state, &RecordingOverlayState::audioLevelChanged, this, &GlassOverlayView::levelChanged);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Once the fade has had its time the old look is dropped, and updateTimer() must run again
        // because the faster rate, or the timer as a whole, may no longer be needed.
        if (m_outgoing && time() - m_phaseChangedAt > Theme::Motion::snap().durationMs / 1000.0) {
            m_outgoing.reset();
            updateTimer();
        }
        update();
    });
}

GlassOverlayView::~GlassOverlayView() = default;

QSize GlassOverlayView::panelSize(bool isCompact)
{
    return isCompact ? QSize(220, 38) : QSize(380, 92);
}

QSize GlassOverlayView::sizeHint() const
{
    return panelSize(m_state ? m_state->isCompact() : true);
}

QSize GlassOverlayView::minimumSizeHint() const
{
    return sizeHint();
}

QRectF GlassOverlayView::cardRect() const
{
    const bool compact = m_state ? m_state->isCompact() : true;
    // At its panel size the compact card is 212 by 34 inside 220 by 38, and the large one 352 by
    // 72 inside 380 by 92. The margins leave room for what is drawn past the card.
    const double h = compact ? 4 : 14;
    const double v = compact ? 2 : 10;
    return QRectF(rect()).adjusted(h, v, -h, -v);
}

QPainterPath GlassOverlayView::cardPath() const
{
    const bool compact = m_state ? m_state->isCompact() : true;
    QPainterPath path;
    path.addRoundedRect(cardRect(), corner(compact), corner(compact));
    return path;
}

QRectF GlassOverlayView::updateBadgeRect() const
{
    const bool compact = m_state ? m_state->isCompact() : true;
    const QRectF card = cardRect();
    const double pad = innerHPadding(compact);
    // The badge is 36 across in both looks: taller than the compact card (34), so it
    // stands out over the card's top and bottom edges.
    return centredSquare(card.left() + pad, card.center().y(), 36);
}

QRegion GlassOverlayView::cardMask() const
{
    // A region has whole-pixel edges, so the rounded outline is converted to an integer polygon
    // first.
    QRegion region(cardPath().toFillPolygon().toPolygon());
    // The update badge reaches past the compact card: the mask keeps it whole.
    if (m_state && m_state->phase() == OverlayPhase::updateAvailable)
        region += QRegion(updateBadgeRect().toAlignedRect(), QRegion::Ellipse);
    return region;
}

GlassOverlayView::Look GlassOverlayView::currentLook() const
{
    if (!m_state)
        return {};
    return {m_state->phase(), m_state->recordingTriggerMode(), m_state->isCommandMode(), m_state->isCompact(),
            m_state->updateVersion()};
}

double GlassOverlayView::time() const
{
    // A fixed time replaces the clock for every animation here; updateTimer() also keeps the timer
    // off then, since each frame would be the same.
    return m_fixedTime ? *m_fixedTime : OverlayMotion::now();
}

double GlassOverlayView::displayedLevel(double t) const
{
    return OverlayMotion::springLevel(m_levelFrom, m_levelTo, t - m_levelChangedAt, 0.18, 0.85);
}

void GlassOverlayView::stateAboutToChange()
{
    m_lookBeforeChange = currentLook();
}

void GlassOverlayView::stateChanged()
{
    const Look now = currentLook();
    // Only a change of phase on a visible overlay fades. A change of size, mode or version within
    // a phase shows at the next repaint, and a phase change during a fade starts a new one from
    // the latest look.
    if (now.phase != m_lookBeforeChange.phase && isVisible()) {
        m_outgoing = m_lookBeforeChange;
        m_phaseChangedAt = time();
    }
    m_lookBeforeChange = now;
    if (m_state)
        updateGeometry();
    updateTimer();
    update();
}

void GlassOverlayView::levelChanged(float level)
{
    // The level on show must be read before the target and start time are replaced. If the bars
    // have reached 0.4 on their way to 1 when 0.2 arrives, the new spring runs from 0.4 to 0.2
    // without a jump.
    const double t = time();
    m_levelFrom = displayedLevel(t);
    m_levelTo = std::isnan(level) ? 0.0 : double(level);
    m_levelChangedAt = t;
    update();
}

void GlassOverlayView::updateTimer()
{
    const Look look = currentLook();
    // The failure badge and the update pill stand still: no redraws for them.
    const bool moves = m_outgoing || look.phase == OverlayPhase::initializing ||
                       look.phase == OverlayPhase::recording || look.phase == OverlayPhase::transcribing;
    // Called after each event that can alter the answer: a state change, showing the widget and
    // the end of a fade. Hiding stops the timer directly.
    if (!isVisible() || !moves || m_fixedTime) {
        m_timer->stop();
        return;
    }
    // The fade and the large stop button's ripple get about 30 frames a second (33 ms); the other
    // movements make do with about 18 (55 ms).
    const bool fast = m_outgoing || (look.phase == OverlayPhase::recording && !look.isCompact &&
                                     look.mode == RecordingTriggerMode::toggle);
    const int interval = fast ? 1000 / 30 : 1000 / 18;
    // QTimer::start() begins the wait anew, so a running timer with the right interval is left
    // alone; frequent state changes could otherwise keep putting off the next frame.
    if (!m_timer->isActive() || m_timer->interval() != interval)
        m_timer->start(interval);
}

void GlassOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void GlassOverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A fade cut short by hiding is forgotten, or the old look would turn up again at the next
    // show.
    m_outgoing.reset();
    m_timer->stop();
}

// ----- Clicks

std::optional<QRectF> GlassOverlayView::stopButtonRect(const Look& look) const
{
    // Only toggle mode has a stop button. Drawing and hit testing both use this rectangle, so the
    // clickable area is the visible one: x from 320 to 352 in the large panel, 186 to 206 in the
    // compact one.
    if (look.phase != OverlayPhase::recording || look.mode != RecordingTriggerMode::toggle)
        return std::nullopt;
    const QRectF card = cardRect();
    const double side = look.isCompact ? 20 : 32;
    const double x = card.right() - innerHPadding(look.isCompact) - side;
    return centredSquare(x, card.center().y(), side);
}

GlassOverlayView::Target GlassOverlayView::targetAt(const QPointF& point) const
{
    const Look look = currentLook();
    // The whole card acts as the button in this phase, not just the badge or the chevron.
    if (look.phase == OverlayPhase::updateAvailable)
        return cardRect().contains(point) ? Target::updatePill : Target::none;
    if (const auto stop = stopButtonRect(look); stop && stop->contains(point))
        return Target::stopButton;
    return Target::none;
}

void GlassOverlayView::mousePressEvent(QMouseEvent* event)
{
    // Only the target is noted here; the action waits for the release. Accepting the event keeps
    // it from passing on to the parent widget.
    m_pressed = event->button() == Qt::LeftButton ? targetAt(event->position()) : Target::none;
    event->accept();
}

void GlassOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is copied and cleared before a callback runs, so whatever the callback does to the
    // overlay finds no press pending.
    const Target pressed = m_pressed;
    m_pressed = Target::none;
    event->accept();
    // The release must land on the target that was pressed. Dragging off cancels the click, and so
    // does a phase change in between that takes the target away.
    if (event->button() != Qt::LeftButton || pressed == Target::none || targetAt(event->position()) != pressed)
        return;
    if (pressed == Target::stopButton && m_onStop)
        m_onStop();
    else if (pressed == Target::updatePill && m_onUpdate)
        m_onUpdate();
}

// ----- Painting

QFont GlassOverlayView::sized(QFont font, qreal points) const
{
    // The overlay is laid out in pixels; a point here is one pixel at scale 1.
    return ZerbKorvelTheme::Typography::withPixels(std::move(font), points);
}

void GlassOverlayView::paintEvent(QPaintEvent*)
{
    if (!m_state)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Look look = currentLook();
    const double t = time();
    // The card is drawn once, at full opacity and in the current size; only the contents on top of
    // it cross-fade.
    paintCard(p, look.isCompact);

    if (m_outgoing) {
        const double elapsed = t - m_phaseChangedAt;
        // The spring can overshoot, so progress is held to 0...1 to remain a valid opacity. At 0.7
        // the old content is drawn at 0.3 and the new at 0.7; a negative elapsed time counts as
        // the start.
        const double progress =
            std::clamp(Theme::Motion::springProgress(std::max(0.0, elapsed), kSnapResponse, kSnapDamping), 0.0, 1.0);
        p.save();
        p.setOpacity(1 - progress);
        paintContent(p, *m_outgoing, t);
        p.restore();
        // Set after restore(), which would undo it, so that it applies to the new content drawn
        // below.
        p.setOpacity(progress);
    }
    paintContent(p, look, t);
}

void GlassOverlayView::paintCard(QPainter& p, bool isCompact) const
{
    const QRectF card = cardRect();
    const double r = corner(isCompact);
    QPainterPath path;
    path.addRoundedRect(card, r, r);

    QLinearGradient base(card.topLeft(), card.bottomRight());
    base.setColorAt(0, QColor::fromRgbF(0.984f, 0.961f, 0.91f));
    base.setColorAt(1, QColor::fromRgbF(0.965f, 0.929f, 0.851f));
    p.fillPath(path, base);

    // The clip and the multiply mode are needed for the corner tint alone; restore() removes both
    // so that the border is drawn normally.
    p.save();
    p.setClipPath(path);
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    QRadialGradient aura(card.topLeft(), 160);
    aura.setColorAt(0, Theme::withOpacity(Theme::terracottaSoft(), 0.35));
    aura.setColorAt(1, Theme::withOpacity(Theme::terracottaSoft(), 0));
    p.fillPath(path, aura);
    p.restore();

    QPainterPath border;
    // A 1 pixel pen is centred on its path, so the path is moved in by half a pixel, and its
    // radius reduced to match, to keep the line inside the card.
    border.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    p.setPen(QPen(Theme::hair(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

void GlassOverlayView::paintContent(QPainter& p, const Look& look, double t) const
{
    // The card follows the current state even when the outgoing look is painted, while padding and
    // element sizes follow the look passed in.
    const QRectF card = cardRect();
    const double pad = innerHPadding(look.isCompact);
    const QRectF row = card.adjusted(pad, 0, -pad, 0);
    switch (look.phase) {
    case OverlayPhase::initializing:
        paintInitializing(p, look, row, t);
        break;
    case OverlayPhase::recording:
        paintRecording(p, look, row, t);
        break;
    case OverlayPhase::transcribing:
        paintTranscribing(p, look, row, t);
        break;
    case OverlayPhase::feedback:
        paintFeedback(p, look, row);
        break;
    case OverlayPhase::updateAvailable:
        paintUpdate(p, look, row);
        break;
    }
}

namespace {

// One paragraph of a text column with its own style; drawColumn() may turn it into several drawn
// lines.
struct TextLine {
    QString text;
    QFont font;
    QColor color;
    bool oneLine = false; // cut with an ellipsis rather than wrapped
};

// The lines a text takes at `width`: wrapped at word boundaries, or cut to one line.
QStringList laidOut(const TextLine& line, double width)
{
    const QFontMetricsF fm(line.font);
    // Text that fits also takes this path, where elidedText() returns it unchanged, so only
    // overlong text that may wrap reaches the layout below.
    if (line.oneLine || fm.horizontalAdvance(line.text) <= width)
        return {fm.elidedText(line.text, Qt::ElideRight, width)};
    QTextLayout layout(line.text, line.font);
    QStringList out;
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        // The width must be set before the next createLine(), because it decides how much text
        // this line takes and where the next begins.
        l.setLineWidth(width);
        // A break leaves its space at the end of the line, so each piece is trimmed before it is
        // drawn.
        out << line.text.mid(l.textStart(), l.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// A leading-aligned column of texts, centred vertically on `centreY`: the app's own
// sentences wrap at `maxWidth`, those that must stay on one line are cut with an ellipsis.
void drawColumn(QPainter& p, double x, double centreY, double maxWidth, double spacing, const QList<TextLine>& lines)
{
    // The room left between neighbours can come out negative in a narrow widget; it counts as
    // none.
    const double width = std::max(0.0, maxWidth);
    QList<QStringList> shown;
    double total = 0;
    for (const TextLine& line : lines) {
        shown << laidOut(line, width);
        total += QFontMetricsF(line.font).height() * double(shown.last().size());
    }
    // Spacing goes between paragraphs, not between the wrapped lines of one. Paragraphs 18 and 14
    // high with spacing 1 make 33, so the column starts 16.5 above centreY.
    total += spacing * std::max<qsizetype>(0, lines.size() - 1);
    double y = centreY - total / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines.at(i);
        const QFontMetricsF fm(line.font);
        p.setFont(line.font);
        p.setPen(line.color);
        for (const QString& text : shown.at(i)) {
            // drawText() expects the baseline, while y marks the top of the line, hence the added
            // ascent.
            p.drawText(QPointF(x, y + fm.ascent()), text);
            y += fm.height();
        }
        y += spacing;
    }
}

double textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Below this the update pill's title would no longer read as a title.
constexpr int kSmallestUpdateTitlePixels = 9;

} // namespace

void GlassOverlayView::paintMicMark(QPainter& p, const Look& look, const QRectF& frame, double t) const
{
    const bool dot = look.isCompact;
    const double scale =
        OverlayMotion::micScale(t, dot ? OverlayMotion::micDotScaleAmount : OverlayMotion::micDiscScaleAmount);
    const QString symbol = look.isCommandMode ? QStringLiteral("pencil") : QStringLiteral("mic.fill");
    p.save();
    // Moving the centre to the origin, scaling and moving back makes the mark breathe in place;
    // scaling alone would also shift it across the row.
    p.translate(frame.center());
    p.scale(scale, scale);
    p.translate(-frame.center());
    if (!dot)
        drawSoftShadow(p, frame, 6, {0, 2}, Theme::withOpacity(Theme::terracottaDeep(), 0.35));
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::terracottaDeep());
    p.drawEllipse(frame);
    if (!dot) {
        p.setPen(QPen(Theme::withOpacity(Theme::paper(), 0.3), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    drawSymbol(p, symbol, frame, dot ? 10 : 16, Theme::paper());
    p.restore();
}

void GlassOverlayView::paintStopButton(QPainter& p, const Look& look, const QRectF& frame, double t) const
{
    if (look.isCompact) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::terracottaDeep());
        p.drawEllipse(frame);
        drawSymbol(p, QStringLiteral("stop.fill"), frame, 8, Theme::paper());
        return;
    }
    // The shadow and the ring come before the core, which covers the ring's inner half. At scale 1
    // the line lies from 15 to 17 pixels around the 16 pixel core; at 1.5 its radius is 24 and its
    // width 3.
    const OverlayMotion::Ripple ripple = OverlayMotion::stopRipple(t);
    drawSoftShadow(p, frame, 6, {0, 2}, Theme::withOpacity(Theme::terracottaDeep(), 0.45));
    // The ring's 2 pt line straddles the core's edge and grows with it.
    const double ringRadius = frame.width() / 2 * ripple.scale;
    p.setPen(QPen(Theme::withOpacity(Theme::terracottaDeep(), ripple.opacity), 2 * ripple.scale));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(frame.center(), ringRadius, ringRadius);
    QLinearGradient core(frame.topLeft(), frame.bottomRight());
    core.setColorAt(0, Theme::terracotta());
    core.setColorAt(1, Theme::terracottaDeep());
    p.setPen(Qt::NoPen);
    p.setBrush(core);
    p.drawEllipse(frame);
    drawSymbol(p, QStringLiteral("stop.fill"), frame, 11, Theme::paper());
}

void GlassOverlayView::paintWaveform(QPainter& p, const QRectF& frame, int barCount, double maxHeight, double t) const
{
    const QList<double> weights = OverlayMotion::waveformWeights(barCount);
    // With no weights the row width below would be negative, so nothing is drawn.
    if (weights.isEmpty())
        return;
    constexpr double barWidth = 2.5;
    constexpr double gap = 2.5;
    // Twelve bars take 12 × 2.5 + 11 × 2.5 = 57.5 pixels and nine take 42.5. The row is centred in
    // the frame, not stretched to fill it.
    const double rowWidth = weights.size() * barWidth + (weights.size() - 1) * gap;
    double x = frame.center().x() - rowWidth / 2;
    // The level is sampled once so that the bars of a frame agree; they differ only by weight,
    // index and time.
    const float level = float(displayedLevel(t));
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::terracottaDeep());
    for (int i = 0; i < weights.size(); ++i) {
        const double h =
            OverlayMotion::waveformBarHeight(OverlayMotion::waveformAmplitude(level, weights[i], i, t), maxHeight);
        p.drawRoundedRect(QRectF(x, frame.center().y() - h / 2, barWidth, h), barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

void GlassOverlayView::paintDots(QPainter& p, const QRectF& frame, double t) const
{
    constexpr double side = 6;
    constexpr double gap = 6;
    // The row is always 30 wide. Each dot pulses around a fixed centre, so the changing radius
    // does not move its neighbours.
    const double rowWidth = 3 * side + 2 * gap;
    double x = frame.center().x() - rowWidth / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double pulse = OverlayMotion::dotPulse(i, t);
        const double radius = side / 2 * OverlayMotion::dotScale(pulse);
        p.setBrush(Theme::withOpacity(Theme::terracottaDeep(), OverlayMotion::dotOpacity(pulse)));
        p.drawEllipse(QPointF(x + side / 2, frame.center().y()), radius, radius);
        x += side + gap;
    }
}

void GlassOverlayView::paintSpinner(QPainter& p, const QRectF& frame, double t) const
{
    // An indeterminate activity ring: a three-quarter arc turning once a second.
    const double turn = t - std::floor(t);
    // The stroke is an eighth of the width, 2 for the 16 pixel ring; the 10 pixel one would get
    // 1.25 and is raised to 1.5.
    const double pen = std::max(1.5, frame.width() / 8);
    p.setPen(QPen(Theme::terracottaDeep(), pen, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r = frame.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    p.drawArc(r, int(-turn * 360 * 16), 270 * 16);
}

void GlassOverlayView::paintInitializing(QPainter& p, const Look& look, const QRectF& row, double t) const
{
    const double cy = row.center().y();
    const double spacing = rowSpacing(look.isCompact);
    const double mark = look.isCompact ? 22 : 44;
    paintMicMark(p, look, centredSquare(row.left(), cy, mark), t);
    const double spinner = look.isCompact ? 10 : 16;
    const QRectF spinnerFrame = centredSquare(row.right() - spinner, cy, spinner);
    const double textX = row.left() + mark + spacing;
    // The text gets what is left between the mark and the spinner. In the large panel it starts at
    // 84 and the spinner at 336, which leaves 336 - 12 - 84 = 240 pixels.
    const double maxWidth = spinnerFrame.left() - spacing - textX;
    if (look.isCompact) {
        QFont mono = sized(Theme::Typography::mono(10.5), 10.5);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        drawColumn(p, textX, cy, maxWidth, 0, {{QStringLiteral("готовлю…"), mono, Theme::warm()}});
    } else {
        drawColumn(p, textX, cy, maxWidth, 1,
                   {{QStringLiteral("Готовлю микрофон"), sized(Theme::Typography::body(13.5, QFont::DemiBold), 13.5),
                     Theme::ink()},
                    {QStringLiteral("ещё секунду…"), sized(Theme::Typography::body(11), 11), Theme::warm()}});
    }
    paintSpinner(p, spinnerFrame, t);
}

void GlassOverlayView::paintRecording(QPainter& p, const Look& look, const QRectF& row, double t) const
{
    const double cy = row.center().y();
    const double spacing = rowSpacing(look.isCompact);
    const std::optional<QRectF> stop = stopButtonRect(look);
    if (look.isCompact) {
        paintMicMark(p, look, centredSquare(row.left(), cy, 22), t);
        const double left = row.left() + 22 + spacing;
        // The waveform takes over the button's room when there is none: 134 pixels wide with the
        // stop button in the compact panel, 162 without.
        const double right = stop ? stop->left() - spacing : row.right();
        paintWaveform(p, QRectF(left, cy - 11, std::max(0.0, right - left), 22), 9, 18, t);
    } else {
        paintMicMark(p, look, centredSquare(row.left(), cy, 44), t);
        const double waveRight = stop ? stop->left() - spacing : row.right();
        // The waveform keeps its width of 84 and the text gives way: in the large panel it has 134
        // pixels beside a stop button and 178 without one.
        const QRectF wave(waveRight - 84, cy - 16, 84, 32);
        const double textX = row.left() + 44 + spacing;
        const double maxWidth = wave.left() - 6 - textX;
        const QString hint = look.mode == RecordingTriggerMode::toggle ? QStringLiteral("нажми Стоп когда закончишь")
                                                                       : QStringLiteral("отпусти клавишу — закончить");
        drawColumn(p, textX, cy, maxWidth, 2,
                   {{look.isCommandMode ? QStringLiteral("Команда") : QStringLiteral("Слушаю"),
                     sized(Theme::Typography::display(14, QFont::Medium), 14), Theme::ink()},
                    {hint, sized(Theme::Typography::body(11), 11), Theme::warm()}});
        paintWaveform(p, wave, 12, 28, t);
    }
    if (stop)
        paintStopButton(p, look, *stop, t);
}

void GlassOverlayView::paintTranscribing(QPainter& p, const Look& look, const QRectF& row, double t) const
{
    const double cy = row.center().y();
    const double spacing = rowSpacing(look.isCompact);
    const double mark = look.isCompact ? 22 : 44;
    paintMicMark(p, look, centredSquare(row.left(), cy, mark), t);
    const QSizeF dots = look.isCompact ? QSizeF(36, 10) : QSizeF(56, 14);
    // The frame is fixed for the look, so the pulsing dots never alter the room for the text: from
    // 84 to 284 in the large panel, after the 12 pixel gap.
    const QRectF dotsFrame(row.right() - dots.width(), cy - dots.height() / 2, dots.width(), dots.height());
    const double textX = row.left() + mark + spacing;
    const double maxWidth = dotsFrame.left() - spacing - textX;
    if (look.isCompact) {
        QFont mono = sized(Theme::Typography::mono(10.5), 10.5);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        drawColumn(p, textX, cy, maxWidth, 0, {{QStringLiteral("распознаю…"), mono, Theme::warm()}});
    } else {
        drawColumn(
            p, textX, cy, maxWidth, 1,
            {{QStringLiteral("Распознаю…"), sized(Theme::Typography::body(13.5, QFont::DemiBold), 13.5), Theme::ink()},
             {QStringLiteral("превращаю голос в текст"), sized(Theme::Typography::body(10.5), 10.5), Theme::warm(),
              true}});
    }
    paintDots(p, dotsFrame, t);
}

// Takes no time argument because nothing in it moves, in keeping with updateTimer(), which runs no
// frames for this phase once the fade is over.
void GlassOverlayView::paintFeedback(QPainter& p, const Look& look, const QRectF& row) const
{
    const double cy = row.center().y();
    const double spacing = rowSpacing(look.isCompact);
    const double side = look.isCompact ? 20 : 36;
    const QRectF badge = centredSquare(row.left(), cy, side);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::withOpacity(Theme::terracotta(), 0.16));
    p.drawEllipse(badge);
    drawSymbol(p, QStringLiteral("xmark"), badge, look.isCompact ? 9 : 14, Theme::terracottaDeep());
    const double textX = badge.right() + spacing;
    if (look.isCompact) {
        QFont mono = sized(Theme::Typography::mono(10.5), 10.5);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        drawColumn(p, textX, cy, row.right() - textX, 0,
                   {{QStringLiteral("не получилось"), mono, Theme::terracottaDeep()}});
    } else {
        drawColumn(p, textX, cy, row.right() - textX, 1,
                   {{QStringLiteral("Не получилось"), sized(Theme::Typography::body(13.5, QFont::DemiBold), 13.5),
                     Theme::ink()},
                    {QStringLiteral("Попробуй ещё раз"), sized(Theme::Typography::body(11), 11), Theme::warm()}});
    }
}

void GlassOverlayView::paintUpdate(QPainter& p, const Look& look, const QRectF& row) const
{
    const double cy = row.center().y();
    // The badge comes from the same helper as the mask; computing it from row here could let the
    // two drift apart and cut its edge.
    const QRectF badge = updateBadgeRect();
    drawSoftShadow(p, badge, 5, {0, 1}, Theme::withOpacity(Theme::terracottaDeep(), 0.35));
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::terracottaDeep());
    p.drawEllipse(badge);
    drawSymbol(p, QStringLiteral("arrow.down"), badge, 14, Theme::paper());

    const QRectF chevron = centredSquare(row.right() - 14, cy, 14);
    drawSymbol(p, QStringLiteral("chevron.right"), chevron, 11, Theme::terracottaDeep());

    const double textX = badge.right() + 12;
    // The large panel leaves 338 - 12 - 76 = 250 pixels for the title, the compact one only 192 -
    // 12 - 62 = 118.
    const double maxWidth = chevron.left() - 12 - textX;
    const QString title = QStringLiteral("Доступно обновление");
    QFont titleFont = sized(Theme::Typography::body(13.5, QFont::DemiBold), 13.5);
    // The compact pill is narrower than the sentence at its size, and too low for it on two
    // lines above the version: the title steps down until it fits on one line.
    while (titleFont.pixelSize() > kSmallestUpdateTitlePixels && textWidth(titleFont, title) > maxWidth)
        titleFont.setPixelSize(titleFont.pixelSize() - 1);
    QList<TextLine> lines{{title, titleFont, Theme::ink()}};
    // Without a version the title is the only entry and drawColumn() centres it alone on the row.
    if (!look.updateVersion.isEmpty())
        lines.append({QStringLiteral("v") + look.updateVersion, sized(Theme::Typography::mono(10.5), 10.5),
                      Theme::warm(), true});
    // The version is outside text: it is drawn as plain text and cut to the pill's width.
    drawColumn(p, textX, cy, std::max(maxWidth, textWidth(lines.first().font, QStringLiteral("v"))), 1, lines);
}
