#include "mainwindow/MainWindowWidgets.h"

#include "app/AppState.h"
#include "mainwindow/FigureUnit.h"
#include "ui/FocusRingButton.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ThemeScrollBar.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace T = ZerbKorvelTheme;

namespace MainWindowWidgets {

QFont tracked(QFont font, qreal tracking)
{
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, qreal tracking, bool wrap)
{
    auto* l = ThemeLabel::plain(text, tracked(font, tracking), color);
    l->setWordWrap(wrap);
    return l;
}

QLabel* symbol(const QString& name, int pixelSize, const QColor& color)
{
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(SymbolIcons::image(name, pixelSize, color)));
    l->setFixedSize(pixelSize, pixelSize);
    l->setObjectName(QStringLiteral("symbol_") + name);
    return l;
}

namespace {
class FadingRule : public QWidget {
public:
    explicit FadingRule(int maxWidth)
    {
        setFixedHeight(1);
        setMaximumWidth(maxWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, T::hair());
        g.setColorAt(1, T::withOpacity(T::hair(), 0));
        p.fillRect(rect(), g);
    }
};

class DashedRule : public QWidget {
public:
    DashedRule(int count, bool vertical) : m_count(count), m_vertical(vertical)
    {
        const int length = count * 4 + (count - 1) * 4;
        if (vertical)
            setFixedSize(1, length);
        else
            setFixedSize(length, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int i = 0; i < m_count; ++i)
            p.fillRect(m_vertical ? QRect(0, i * 8, 1, 4) : QRect(i * 8, 0, 4, 1), T::hair());
    }

private:
    int m_count;
    bool m_vertical;
};
} // namespace

QWidget* fadingRule(int maxWidth)
{
    return new FadingRule(maxWidth);
}
QWidget* dashedRule(int count, bool vertical)
{
    return new DashedRule(count, vertical);
}

QPushButton* plainButton(const QString& text, const QString& symbolName, const QFont& font, const QColor& color,
                         const QString& styleSheet)
{
    auto* b = new FocusRingButton(text);
    if (!symbolName.isEmpty()) {
        b->setIcon(SymbolIcons::icon(symbolName, 14, color));
        b->setIconSize(QSize(12, 12));
    }
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    // A style sheet's colour reaches the disabled state too unless it names its own.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; %2 } QPushButton:disabled { color: %3; }")
                         .arg(css(color), styleSheet, css(T::withOpacity(color, 0.4))));
    return b;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

void slimScrollBar(QScrollBar* bar)
{
    ThemeScrollBar::makeSlim(bar);
}

QScrollArea* scrollArea(QWidget* content)
{
    auto* area = new QScrollArea;
    slimScrollBar(area->verticalScrollBar());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // After setWidget, which fills the content's background again: what lies behind the
    // area (a column's gradient) shows through.
    content->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

QWidget* filled(const QColor& color, int width, int height)
{
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    if (width >= 0)
        w->setFixedWidth(width);
    if (height >= 0)
        w->setFixedHeight(height);
    return w;
}

namespace {
// The page's right margin gives way to the scroll bar when it shows, so the content stays
// where it was: a page that grows past the window while the user types does not jump.
class ScrollBarGutter final : public QObject {
public:
    ScrollBarGutter(QScrollArea* area, QLayout* column, int margin)
        : QObject(area), m_area(area), m_column(column), m_margin(margin)
    {
        QScrollBar* bar = area->verticalScrollBar();
        bar->installEventFilter(this);
        fit(bar);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize)
            fit(static_cast<QScrollBar*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void fit(const QScrollBar* bar)
    {
        QMargins margins = m_column->contentsMargins();
        margins.setRight(std::max(0, m_margin - (bar->isVisibleTo(m_area) ? bar->width() : 0)));
        if (margins != m_column->contentsMargins())
            m_column->setContentsMargins(margins);
    }
    QScrollArea* m_area;
    QLayout* m_column;
    int m_margin;
};
} // namespace

QVBoxLayout* scrollingColumn(QWidget* tab, int spacing)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    constexpr int margin = 40;
    column->setContentsMargins(margin, 32, margin, 40);
    column->setSpacing(spacing);
    QScrollArea* area = scrollArea(content);
    new ScrollBarGutter(area, column, margin);
    outer->addWidget(area);
    return column;
}

QLabel* eyebrowLabel(const QString& text)
{
    return label(text, T::Typography::mono(10.5), T::muted(), 2.4);
}

RunsLabel* tabTitle(const QString& lead, const QString& accent)
{
    return new RunsLabel(
        {{lead, tracked(T::Typography::display(42), -0.8), T::ink()},
         {accent, tracked(T::Typography::display(42, QFont::Normal, true), -0.8), T::terracottaDeep()}});
}

RunsLabel* tabLead(const QString& text, int maxWidth)
{
    auto* paragraph = new RunsLabel({{text, T::Typography::body(13.5), T::warm()}}, 2);
    paragraph->setMaximumWidth(maxWidth);
    return paragraph;
}

} // namespace MainWindowWidgets

// ---- TabView

TabView::TabView(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    // A run's result reaches the tab after its paste, not between the answer and the paste.
    m_queuedRebuild.setGate(&m_appState.viewRefreshGate());
    // Announced before the value is stored: the redraw waits for the next turn.
    connect(&m_appState, &AppState::objectWillChange, this, &TabView::scheduleRebuild);
}

void TabView::scheduleRebuild()
{
    m_queuedRebuild.request();
}

void TabView::drawInitially()
{
    m_drawnInputs = shownInputs();
    rebuild();
}

void TabView::redrawIfChanged()
{
    if (!(shownInputs() == m_drawnInputs))
        redraw();
}

void TabView::redraw()
{
    m_drawnInputs = shownInputs();
    rebuild();
    // Widgets a redraw adds to a visible tab are shown at once, not by a later event, so
    // what the state says is on screen as soon as the redraw returns. Widgets hidden on
    // purpose (and the replaced ones, hidden on their way out) stay hidden.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && !w->isWindow())
            w->show();
}

// ---- RunsLabel

RunsLabel::RunsLabel(QList<Run> runs, qreal lineSpacing, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_runs(std::move(runs)), m_lineSpacing(lineSpacing), m_alignment(alignment),
      m_doc(std::make_unique<QTextDocument>())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void RunsLabel::setRuns(QList<Run> runs)
{
    m_runs = std::move(runs);
    rebuild();
    updateGeometry();
    update();
}

QString RunsLabel::text() const
{
    QString out;
    for (const Run& r : m_runs)
        out += r.text;
    return out;
}

void RunsLabel::rebuild()
{
    m_doc->clear();
    m_doc->setDocumentMargin(0);
    QTextCursor cursor(m_doc.get());
    QTextBlockFormat block;
    block.setAlignment(m_alignment);
    if (m_lineSpacing > 0)
        block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    for (const Run& r : m_runs) {
        QTextCharFormat f;
        f.setFont(r.font);
        f.setForeground(r.color);
        // insertText takes the text as it is: no markup is read from it.
        cursor.insertText(r.text, f);
    }
}

int RunsLabel::heightForWidth(int width) const
{
    // A column asks at its own width; a capped label is laid out no wider than its cap.
    width = std::min(width, maximumWidth());
    m_doc->setTextWidth(width);
    return int(std::ceil(m_doc->size().height()));
}

QSize RunsLabel::sizeHint() const
{
    m_doc->setTextWidth(-1);
    const QSizeF ideal = m_doc->size();
    return QSize(int(std::ceil(ideal.width())), int(std::ceil(ideal.height())));
}

QSize RunsLabel::minimumSizeHint() const
{
    // The height the text needs at the width it was given, so a column never clips it.
    if (width() <= 0)
        return QSize(0, sizeHint().height());
    return QSize(0, heightForWidth(width()));
}

void RunsLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void RunsLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_doc->setTextWidth(width());
    m_doc->drawContents(&p);
}

// ---- ShrinkingLabel

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, qreal minimumScale, QWidget* parent,
                               int maxLines)
    : QLabel(parent), m_text(text), m_font(font), m_minimumScale(minimumScale), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

QSize ShrinkingLabel::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    const QMargins m = contentsMargins();
    const int width = metrics.horizontalAdvance(m_text) + m.left() + m.right() + 1;
    if (m_maxLines == 1)
        return QSize(width, metrics.height() + m.top() + m.bottom());
    // As tall as the lines shown now, in the font they are shown in.
    const QFontMetrics shown(font());
    const int lines = int(text().count(QLatin1Char('\n'))) + 1;
    return QSize(width, shown.height() + (lines - 1) * shown.lineSpacing() + m.top() + m.bottom());
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    // Small enough for an elided first letter: the row around it decides how far it shrinks.
    const QFont smallest =
        ZerbKorvelTheme::Typography::withPixels(m_font, ZerbKorvelTheme::Typography::pixels(m_font) * m_minimumScale);
    const QMargins m = contentsMargins();
    // Never wider than the whole text: a short figure ("0") keeps its unit 6 px after it.
    const QSize whole = sizeHint();
    return QSize(
        std::min(whole.width(),
                 QFontMetrics(smallest).horizontalAdvance(m_text.left(1) + QStringLiteral("…")) + m.left() + m.right()),
        whole.height());
}

void ShrinkingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

QStringList ShrinkingLabel::wrapped(const QFont& font, int room) const
{
    QStringList lines;
    QTextLayout layout(m_text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        if (lines.size() == m_maxLines - 1) {
            lines.append(m_text.mid(line.textStart()).trimmed());
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void ShrinkingLabel::fit()
{
    namespace Type = ZerbKorvelTheme::Typography;
    const int room = contentsRect().width();
    // Fonts take whole pixel sizes: shrink a pixel at a time, never below the scale.
    const int full = int(Type::pixels(m_font));
    const int smallest = std::min(full, int(std::ceil(full * m_minimumScale - 1e-9)));
    QFont font = m_font;
    int size = full;
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        if (m_maxLines == 1)
            return metrics.horizontalAdvance(m_text) <= room;
        const QStringList lines = wrapped(f, room);
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; });
    };
    while (!fits(font) && size > smallest)
        font.setPixelSize(--size);
    const QFontMetrics metrics(font);
    QString shown;
    if (m_maxLines == 1) {
        shown = metrics.horizontalAdvance(m_text) > room ? metrics.elidedText(m_text, Qt::ElideRight, room) : m_text;
    } else {
        QStringList lines = wrapped(font, room);
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last()) > room)
            lines.last() = metrics.elidedText(lines.last(), Qt::ElideRight, room);
        shown = lines.join(QLatin1Char('\n'));
    }
    const bool lineCountChanged = shown.count(QLatin1Char('\n')) != text().count(QLatin1Char('\n'));
    if (font != this->font())
        setFont(font);
    if (shown != text())
        setText(shown);
    if (m_maxLines > 1 && lineCountChanged)
        updateGeometry();
}

// ---- CardFrame

CardFrame::CardFrame(Look look, QWidget* parent) : QWidget(parent), m_look(look) {}

CardFrame::Look CardFrame::standard(qreal radius)
{
    return {T::surfaceTop(), T::surfaceBot(), T::hair(), 1, radius};
}

void CardFrame::setLook(const Look& look)
{
    m_look = look;
    update();
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCard(p, QPointF(0, 0), true);
}

void CardFrame::paintFill(QPainter& painter, const QPoint& origin) const
{
    paintCard(painter, -QPointF(origin), false);
}

void CardFrame::paintCard(QPainter& p, QPointF offset, bool border) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(offset);
    const qreal inset = m_look.borderWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = m_look.capsule ? r.height() / 2 : m_look.radius;
    QLinearGradient g(r.topLeft(), m_look.diagonal ? r.bottomRight() : r.bottomLeft());
    g.setColorAt(0, m_look.top);
    g.setColorAt(1, m_look.bottom);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, g);
    if (border && m_look.border.alpha() > 0 && m_look.borderWidth > 0) {
        p.setPen(QPen(m_look.border, m_look.borderWidth));
        p.drawPath(path);
    }
    p.restore();
}

// ---- KbdPill

KbdPill::KbdPill(QString text, bool isMuted, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_muted(isMuted)
{
    setFont(T::Typography::mono(10.5));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KbdPill::setMuted(bool muted)
{
    m_muted = muted;
    update();
}

QSize KbdPill::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_text) + 14, fm.height() + 6 + 1);
}

void KbdPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(0.5, 0.5, width() - 1, height() - 2);
    // The faint drop shadow, one point down.
    QPainterPath shadow;
    shadow.addRoundedRect(plate.translated(0, 1), 6, 6);
    p.fillPath(shadow, T::withOpacity(T::ink(), 0.04));
    QPainterPath path;
    path.addRoundedRect(plate, 6, 6);
    p.fillPath(path, T::paper());
    p.setPen(m_muted ? T::muted() : T::ink2());
    p.setFont(font());
    p.drawText(plate, Qt::AlignCenter, m_text);
    p.setPen(QPen(T::hair(), 1));
    p.drawPath(path);
}

// ---- EmptyStateGlyph

FrameClock& FrameClock::shared()
{
    static FrameClock* clock = new FrameClock;
    return *clock;
}

FrameClock::FrameClock() : m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] {
        emit frame();
        // What the frame put on screen goes out at once, in one piece.
        if (m_presenter)
            m_presenter->flush();
    });
}

void FrameClock::hold(int framesPerSecond)
{
    ++m_holders[std::max(1, framesPerSecond)];
    retime();
}

void FrameClock::release(int framesPerSecond)
{
    const auto it = m_holders.find(std::max(1, framesPerSecond));
    if (it == m_holders.end())
        return;
    if (--it->second == 0)
        m_holders.erase(it);
    retime();
}

void FrameClock::retime()
{
    if (m_holders.empty()) {
        m_timer->stop();
        return;
    }
    const int interval = 1000 / m_holders.rbegin()->first;
    if (!m_timer->isActive() || m_timer->interval() != interval)
        m_timer->start(interval);
}

bool FrameClock::isRunning() const
{
    return m_timer->isActive();
}

int FrameClock::interval() const
{
    return m_timer->interval();
}

qreal FrameClock::pixelRatio(const QWidget& widget)
{
    const QWindow* handle = widget.window()->windowHandle();
    return handle ? handle->devicePixelRatio() : widget.devicePixelRatioF();
}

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

// ---- EmptyStateCard

EmptyStateCard::EmptyStateCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : CardFrame(standard(), parent)
{
    using namespace MainWindowWidgets;
    setObjectName(QStringLiteral("emptyStateCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(36, 36, 36, 36);
    col->setSpacing(20);
    col->addWidget(new EmptyStateGlyph(icon), 0, Qt::AlignHCenter);
    auto* titleLabel = label(title, T::Typography::display(22, QFont::Normal, true), T::ink(), 0, true);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    col->addWidget(titleLabel);
    auto* sub = new RunsLabel({{subtitle, T::Typography::body(13.5), T::warm()}}, 3, Qt::AlignHCenter);
    sub->setObjectName(QStringLiteral("emptyStateSubtitle"));
    sub->setMaximumWidth(400);
    col->addWidget(sub, 0, Qt::AlignHCenter);
}

// ---- A figure and its unit

namespace {
class BaselineKeeper final : public QObject {
public:
    BaselineKeeper(QLabel* figure, QLabel* unit) : QObject(figure), m_figure(figure), m_unit(unit)
    {
        figure->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        const int lift = m_figure->contentsMargins().bottom() + QFontMetrics(m_figure->font()).descent() -
                         QFontMetrics(m_unit->font()).descent();
        const QMargins margins(0, 0, 0, std::max(0, lift));
        if (m_unit->contentsMargins() != margins)
            m_unit->setContentsMargins(margins);
    }
    QLabel* m_figure;
    QLabel* m_unit;
};
} // namespace

void MainWindowWidgets::alignUnitToFigure(QLabel* figure, QLabel* unit)
{
    figure->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    new BaselineKeeper(figure, unit);
}

// ---- MetricRow

MetricRow::MetricRow(const QString& value, const std::optional<QString>& unit, const QString& labelText,
                     const std::optional<QString>& delta, bool isLast, bool monoValue, QWidget* parent)
    : QWidget(parent), m_isLast(isLast)
{
    using namespace MainWindowWidgets;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(14);
    auto* figure = new QHBoxLayout;
    figure->setSpacing(6);
    // The figure shrinks to 55 % of its size before it is cut.
    auto* valueLabel =
        new ShrinkingLabel(value, monoValue ? T::Typography::mono(22) : tracked(T::Typography::display(60), -1), 0.55);
    ThemeLabel::setTextColour(valueLabel, T::ink());
    valueLabel->setObjectName(QStringLiteral("metricValue"));
    figure->addWidget(valueLabel, 0, Qt::AlignBottom);
    if (unit) {
        auto* u = label(*unit, T::Typography::display(14, QFont::Normal, true), T::terracottaDeep());
        u->setObjectName(QStringLiteral("metricUnit"));
        alignUnitToFigure(valueLabel, u);
        figure->addWidget(u, 0, Qt::AlignBottom);
    }
    // The unit follows the figure 6 px after it, the rest of the row stays empty.
    figure->addStretch(1);
    row->addLayout(figure, 1);
    row->addSpacing(8);
    auto* caption = new QVBoxLayout;
    caption->setSpacing(4);
    // Two lines within 130 px, then shrinking to 85 % before the last line is cut.
    auto* l = new ShrinkingLabel(labelText, T::Typography::body(11.5), 0.85, nullptr, 2);
    ThemeLabel::setTextColour(l, T::warm());
    l->setObjectName(QStringLiteral("metricCaption"));
    l->setAlignment(Qt::AlignRight);
    l->setMaximumWidth(130);
    caption->addWidget(l, 0, Qt::AlignRight);
    if (delta) {
        auto* d = label(*delta, T::Typography::mono(10), T::moss(), 0.6);
        d->setAlignment(Qt::AlignRight);
        caption->addWidget(d, 0, Qt::AlignRight);
    }
    caption->addStretch(1);
    row->addLayout(caption);
    m_value = valueLabel;
    m_caption = l;
    m_captionColumn = caption;
    valueLabel->installEventFilter(this);
    l->installEventFilter(this);
}

bool MetricRow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::FontChange:
        alignCaption();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MetricRow::alignCaption()
{
    // The figure's text is centred in its label (and shrinks in it); the caption's first
    // line starts at its label's top.
    const QFontMetrics figure(m_value->font());
    const QRect valueRect = m_value->contentsRect();
    const int figureBaseline =
        m_value->y() + valueRect.top() + (valueRect.height() - figure.height()) / 2 + figure.ascent();
    const int top = layout()->contentsMargins().top();
    int lift = std::max(0, figureBaseline - top - QFontMetrics(m_caption->font()).ascent() -
                               m_caption->contentsMargins().top());
    // Never so low that the caption makes the row taller: the figure, aligned to the row's
    // bottom, would move down with it and ask for a lower caption again.
    const int captionHeight = m_captionColumn->sizeHint().height() - m_captionColumn->contentsMargins().top();
    lift = std::min(lift, std::max(0, m_value->height() - captionHeight));
    if (m_captionColumn->contentsMargins().top() != lift)
        m_captionColumn->setContentsMargins(0, lift, 0, 0);
}

void MetricRow::setVerticalPadding(int padding)
{
    if (QLayout* row = layout(); row && row->contentsMargins().top() != padding) {
        row->setContentsMargins(0, padding, 0, padding);
        updateGeometry();
    }
}

void MetricRow::paintEvent(QPaintEvent*)
{
    if (m_isLast)
        return;
    // 60 dashes, centred on the row and not fitted to it.
    QPainter p(this);
    const int length = 60 * 4 + 59 * 4;
    const int x0 = (width() - length) / 2;
    for (int i = 0; i < 60; ++i) {
        const int x = x0 + i * 8;
        if (x + 4 > 0 && x < width())
            p.fillRect(QRect(x, height() - 1, 4, 1), T::hair());
    }
}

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
    const qreal w = std::max(m_look.minFill, width() * m_progress);
    if (m_look.fillStart == m_look.fillEnd) {
        p.setBrush(m_look.fillStart);
    } else {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, m_look.fillStart);
        g.setColorAt(1, m_look.fillEnd);
        p.setBrush(g);
    }
    p.drawRoundedRect(QRectF(0, 0, w, height()), radius, radius);
}

HoverFadeRow::HoverFadeRow(QWidget* parent) : QWidget(parent) {}

void HoverFadeRow::setFadingActions(QWidget* actions)
{
    m_opacity = new QGraphicsOpacityEffect(actions);
    m_opacity->setOpacity(0);
    actions->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // The keyboard shows them too: a focused action is never invisible.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        const auto* actions = qobject_cast<QWidget*>(m_opacity->parent());
        const auto within = [actions](QWidget* w) {
            return w && actions && (w == actions || actions->isAncestorOf(w));
        };
        if (within(now) && !within(before)) {
            // At once: the keyboard's next press must not find it still fading in.
            m_fade->stop();
            m_opacity->setOpacity(1);
        } else if (within(before) && !within(now)) {
            setHovered(m_hovered);
        }
    });
}

void HoverFadeRow::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void HoverFadeRow::leaveEvent(QEvent*)
{
    setHovered(false);
}

void HoverFadeRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_hovered)
        p.fillRect(rect(), T::withOpacity(T::terracotta(), 0.03));
    p.fillRect(QRect(0, height() - 1, width(), 1), T::withOpacity(T::hair(), 0.7));
}

void HoverFadeRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    if (m_fade) {
        const auto* actions = qobject_cast<QWidget*>(m_opacity->parent());
        QWidget* focused = QApplication::focusWidget();
        const bool focusWithin = focused && actions && (focused == actions || actions->isAncestorOf(focused));
        m_fade->stop();
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(hovered || focusWithin ? 1.0 : 0.0);
        m_fade->start();
    }
    update();
}
