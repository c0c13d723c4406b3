#include "mainwindow/HomeTabView.h"

#include "app/AppState.h"
#include "ui/FrameClock.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/CreateReportButton.h"
#include "mainwindow/EmptyStateCard.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/HomeSummary.h"
#include "mainwindow/HoverFadeRow.h"
#include "mainwindow/MainTab.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/ProgressTrack.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"

#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include <cmath>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;
using MainWindowText::pluralRu;

namespace {

QColor swatchColor(int index)
{
    switch (index) {
    case 0:
        return QColor::fromRgbF(0.29f, 0.082f, 0.29f);
    case 1:
        return QColor::fromRgbF(0.118f, 0.533f, 0.898f);
    case 2:
        return QColor::fromRgbF(0.984f, 0.737f, 0.016f);
    case 3:
        return T::ink();
    case 4:
        return T::terracotta();
    default:
        return T::moss();
    }
}

QString words(int n)
{
    return QString::number(n) + QLatin1Char(' ') +
           pluralRu(n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"));
}

// One run on the home tab: time, text, app chip, word count and, on hover, a copy button.
class DictationEntryRow : public HoverFadeRow {
public:
    DictationEntryRow(const PipelineHistoryItem& item, MainWindowEnvironment& environment)
    {
        setObjectName(QStringLiteral("dictationRow"));
        setAttribute(Qt::WA_Hover);
        const QString text = HomeSummary::rowText(item);
        const QString app = HomeSummary::sourceApp(item);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 18, 0, 18);
        row->setSpacing(18);

        auto* timeCol = new QVBoxLayout;
        timeCol->setContentsMargins(0, 3, 0, 0);
        timeCol->setSpacing(2);
        auto* time =
            label(MainWindowText::formatRu(item.timestamp(), QStringLiteral("HH:mm"), QTimeZone::systemTimeZone()),
                  T::Typography::mono(11.5), T::warm());
        time->setAlignment(Qt::AlignRight);
        timeCol->addWidget(time);
        auto* zone = label(QStringLiteral("MSK"), T::Typography::mono(9.5), T::muted(), 1.8);
        zone->setAlignment(Qt::AlignRight);
        timeCol->addWidget(zone);
        timeCol->addStretch();
        auto* timeBox = new QWidget;
        timeBox->setFixedWidth(64);
        timeBox->setLayout(timeCol);
        row->addWidget(timeBox, 0, Qt::AlignTop);

        auto* textCol = new QVBoxLayout;
        textCol->setSpacing(8);
        // A run that left no text says that it failed, rather than showing an empty row.
        const std::optional<QString> failure = HomeSummary::failureText(item);
        auto* body = new RunsLabel(
            {{failure.value_or(text), T::Typography::display(16), failure ? T::terracottaDeep() : T::ink2()}}, 4);
        body->setObjectName(QStringLiteral("rowText"));
        textCol->addWidget(body);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(8);
        auto* chip = new CardFrame({T::surfaceTop(), T::surfaceTop(), T::hair(), 1, 0, false, true});
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 3, 8, 3);
        chipRow->setSpacing(6);
        auto* swatch = filled(swatchColor(HomeSummary::appSwatchIndex(app)), 8, 8);
        swatch->setObjectName(QStringLiteral("appSwatch"));
        chipRow->addWidget(swatch);
        // A long name is elided, so that it never widens the row beyond the column.
        const QFont appFont = T::Typography::body(11.5, QFont::Medium);
        auto* appLabel = label(QFontMetrics(appFont).elidedText(app, Qt::ElideRight, 120), appFont, T::ink2());
        appLabel->setObjectName(QStringLiteral("rowApp"));
        chipRow->addWidget(appLabel);
        meta->addWidget(chip);
        auto* count = label(words(MainWindowText::wordCount(text)), T::Typography::mono(10.5), T::muted(), 0.8);
        count->setObjectName(QStringLiteral("rowWordCount"));
        // Hidden, never shown here: the label has no parent yet, and shown now it would be
        // a window of its own for a moment.
        if (failure)
            count->hide();
        meta->addWidget(count);
        meta->addStretch();
        textCol->addLayout(meta);
        row->addLayout(textCol, 1);

        m_copy = plainButton(
            QString(), QString::fromLatin1(SymbolNames::docOnDoc), T::Typography::body(11), T::warm(),
            QStringLiteral("background: transparent; border: 1px solid %1; border-radius: 6px;").arg(css(T::hair())));
        m_copy->setObjectName(QStringLiteral("copyButton"));
        m_copy->setToolTip(QStringLiteral("Скопировать"));
        m_copy->setFixedSize(26, 26);
        setFadingActions(m_copy);
        QObject::connect(m_copy, &QPushButton::clicked, this, [&environment, text] { environment.copyText(text); });
        auto* actions = new QVBoxLayout;
        actions->setContentsMargins(0, 4, 0, 0);
        actions->addWidget(m_copy);
        actions->addStretch();
        row->addLayout(actions);
    }

private:
    QPushButton* m_copy;
};

class AsideColumn : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, T::surfaceTop());
        g.setColorAt(1, T::surfaceBot());
        p.fillRect(rect(), g);
        p.fillRect(QRect(0, 0, 1, height()), T::hair());
    }
};

// The empty aside's dashed rule: 60 dashes 4 wide and 4 apart from the content's left
// edge, longer than the column, so it runs on through the right margin to the column's
// edge. It draws into the column's own widget, over the margin its layout keeps free.
class MarginDashes : public QWidget {
public:
    static constexpr int count = 60;
    MarginDashes() { setFixedHeight(1); }
    ~MarginDashes() override { delete m_row; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
            follow();
        return QWidget::event(e);
    }
    // Any move of this placeholder or of the widgets between it and the column moves the row.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, e);
    }
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {}

private:
    // The painted row: a child of the column's widget (the outermost ancestor that is not
    // a scroll viewport), kept over this placeholder.
    class Row : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            for (int i = 0; i < count; ++i)
                p.fillRect(QRect(i * 8, 0, 4, 1), T::hair());
        }
    };
    QWidget* column() const
    {
        QWidget* w = parentWidget();
        while (w && w->parentWidget() && !w->parentWidget()->inherits("QScrollArea") &&
               w->parentWidget()->objectName() != QLatin1String("qt_scrollarea_viewport"))
            w = w->parentWidget();
        return w;
    }
    void follow()
    {
        QWidget* host = column();
        if (!host)
            return;
        if (!m_row || m_row->parentWidget() != host) {
            delete m_row;
            m_row = new Row(host);
            m_row->setObjectName(QStringLiteral("asideDashes"));
            m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
            for (QWidget* w = parentWidget(); w && w != host; w = w->parentWidget())
                w->installEventFilter(this);
            host->installEventFilter(this);
        }
        place();
        m_row->show();
    }
    void place()
    {
        if (!m_row)
            return;
        const QPoint at = mapTo(m_row->parentWidget(), QPoint(0, 0));
        m_row->setGeometry(at.x(), at.y(), std::min(count * 8 - 4, m_row->parentWidget()->width() - at.x()), 1);
        m_row->raise();
    }
    QPointer<QWidget> m_row;
};

class WaveformRow : public QWidget {
public:
    WaveformRow() { setFixedHeight(28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const int heights[] = {9, 18, 25, 26, 21, 12, 5, 8, 17, 24, 27, 23, 14, 6, 6, 14, 23, 27, 24, 17, 8, 11};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(T::withOpacity(T::terracottaDeep(), 0.85));
        const qreal rowWidth = 22 * 2.5 + 21 * 3;
        qreal x = (width() - rowWidth) / 2;
        for (int h : heights) {
            p.drawRoundedRect(QRectF(x, (height() - h) / 2.0, 2.5, h), 1.25, 1.25);
            x += 5.5;
        }
    }
};

} // namespace

// ---- PulseDot

PulseDot::PulseDot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pulseDot"));
    setFixedSize(7, 7);
}

PulseDot::~PulseDot()
{
    if (m_animating)
        FrameClock::shared().release(framesPerSecond);
}

bool PulseDot::isAnimating() const
{
    return m_animating;
}
void PulseDot::showEvent(QShowEvent*)
{
    // The dot lies on the plain fill of the nearest ancestor that fills its background: it
    // draws that colour behind itself, so that a frame repaints the dot alone.
    m_backdrop = QColor();
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->autoFillBackground()) {
            m_backdrop = w->palette().color(w->backgroundRole());
            break;
        }
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid() && m_backdrop.alpha() == 255);
    if (!m_animating) {
        m_animating = true;
        // The window's shared frames: the dot repaints in the same frame as the other
        // animations on screen.
        connect(&FrameClock::shared(), &FrameClock::frame, this, &PulseDot::tick);
        FrameClock::shared().hold(framesPerSecond);
    }
}
void PulseDot::hideEvent(QHideEvent*)
{
    if (m_animating) {
        m_animating = false;
        disconnect(&FrameClock::shared(), &FrameClock::frame, this, &PulseDot::tick);
        FrameClock::shared().release(framesPerSecond);
    }
}

const QImage& PulseDot::frame(int level, qreal dpr)
{
    if (m_frameRatio != dpr || m_frameBackdrop != m_backdrop) {
        m_frames.clear();
        m_frameRatio = dpr;
        m_frameBackdrop = m_backdrop;
    }
    if (m_frames.isEmpty()) {
        for (int other = 0; other <= pulseLevels; ++other)
            m_frames << drawFrame(other, dpr);
    }
    return m_frames.at(level);
}

QImage PulseDot::drawFrame(int level, qreal dpr) const
{
    QImage drawn(QSize(7, 7) * dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(testAttribute(Qt::WA_OpaquePaintEvent) ? m_backdrop : QColor(Qt::transparent));
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        const double phase = double(level) / pulseLevels;
        p.setPen(Qt::NoPen);
        p.setBrush(T::moss());
        p.drawEllipse(QRectF(0, 0, 7, 7));
        const qreal line = 1 + 3 * phase;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(T::withOpacity(T::moss(), 0.3 * phase), line));
        p.drawEllipse(QRectF(line / 2, line / 2, 7 - line, 7 - line));
    }
    return drawn;
}

int PulseDot::levelNow()
{
    const double t = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    const double phase = 0.5 + 0.5 * std::sin(2.6 * t);
    return std::clamp(int(std::lround(phase * pulseLevels)), 0, pulseLevels);
}

void PulseDot::tick()
{
    // On its own opaque ground the frame goes straight on screen; else it repaints.
    const int level = levelNow();
    if (level == m_shownLevel)
        return;
    if (testAttribute(Qt::WA_OpaquePaintEvent) &&
        FrameClock::shared().present(*this, frame(level, FrameClock::pixelRatio(*this)), QPoint(0, 0))) {
        m_shownLevel = level;
        return;
    }
    update();
}

void PulseDot::paintEvent(QPaintEvent*)
{
    // Each frame is a copy of one of a few dozen steps of the pulse, drawn once: stroking
    // the ring anew ten times a second cost more than the rest of the frame.
    const int level = levelNow();
    m_shownLevel = level;
    QPainter p(this);
    p.setCompositionMode(testAttribute(Qt::WA_OpaquePaintEvent) ? QPainter::CompositionMode_Source
                                                                : QPainter::CompositionMode_SourceOver);
    p.drawImage(QPointF(0, 0), frame(level, devicePixelRatioF()));
}

// ---- HomeTabView

HomeTabView::HomeTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* mainContent = new QWidget;
    m_main = new QVBoxLayout(mainContent);
    m_main->setContentsMargins(40, 32, 40, 40);
    m_main->setSpacing(28);
    body->addWidget(scrollArea(mainContent), 1);
    auto* aside = new AsideColumn;
    aside->setObjectName(QStringLiteral("homeAside"));
    aside->setFixedWidth(300);
    // The column scrolls when the window is too short for it, rather than squeezing its
    // figures and cards until their text is cut.
    auto* asideLayout = new QVBoxLayout(aside);
    asideLayout->setContentsMargins(0, 0, 0, 0);
    auto* asideContent = new QWidget;
    asideContent->setObjectName(QStringLiteral("homeAsideContent"));
    m_aside = new QVBoxLayout(asideContent);
    m_aside->setSpacing(22);
    auto* asideScroll = scrollArea(asideContent);
    // The scroll bar, when it shows, sits in the right margin rather than narrowing the
    // content below its 248. The content keeps one width whether or not the bar shows, so
    // its wrapped texts are measured at the width they get.
    const int bar = asideScroll->verticalScrollBar()->sizeHint().width();
    asideContent->setFixedWidth(300 - bar);
    m_asideScroll = asideScroll;
    asideScroll->setProperty("layoutCheckFitsWithoutScrolling", true);
    m_asideContent = asideContent;
    applyAsideTightness(0);
    asideLayout->addWidget(asideScroll);
    body->addWidget(aside);
    asideScroll->viewport()->installEventFilter(this);
    drawInitially();
}

namespace {
// The aside's spacing and padding, whole and at their floors.
struct Give {
    int full;
    int floor;
    int at(double share) const { return int(std::lround(full - share * (full - floor))); }
};
constexpr Give asideTop{32, 14}, asideBottom{28, 12}, asideSpacing{22, 10}, metricPadding{18, 6}, cardPadding{18, 12},
    cardSpacing{12, 6}, hintSpacing{12, 6};
} // namespace

void HomeTabView::applyAsideTightness(double share)
{
    const int bar = m_asideScroll->verticalScrollBar()->sizeHint().width();
    m_aside->setContentsMargins(26, asideTop.at(share), std::max(0, 26 - bar), asideBottom.at(share));
    m_aside->setSpacing(asideSpacing.at(share));
    for (MetricRow* row : std::as_const(m_metricRows))
        row->setVerticalPadding(metricPadding.at(share));
    if (m_cardLayout) {
        const int padding = cardPadding.at(share);
        m_cardLayout->setContentsMargins(padding, padding, padding, padding - m_cardBottomTrim);
        m_cardLayout->setSpacing(cardSpacing.at(share));
    }
    if (m_hintLayout)
        m_hintLayout->setSpacing(hintSpacing.at(share));
}

// The aside is a column, not a page: where the window is too short for it, its spacing and
// padding give way together, each down to its floor, before a scroll bar has to show.
void HomeTabView::fitAside()
{
    if (!m_asideScroll)
        return;
    const int room = m_asideScroll->maximumViewportSize().height();
    const auto needs = [this](double share) {
        applyAsideTightness(share);
        QLayout* column = m_asideContent->layout();
        column->activate();
        const int height = column->totalHeightForWidth(m_asideContent->width());
        return height >= 0 ? height : column->totalMinimumSize().height();
    };
    double share = 0;
    if (needs(0) > room) {
        // The least drawing-in that fits, found by halving.
        double low = 0;
        double high = 1;
        for (int step = 0; step < 10; ++step) {
            const double mid = (low + high) / 2;
            (needs(mid) > room ? low : high) = mid;
        }
        share = high;
    }
    applyAsideTightness(share);
}

bool HomeTabView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_asideScroll && watched == m_asideScroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { fitAside(); });
    return TabView::eventFilter(watched, event);
}

QWidget* HomeTabView::eyebrow()
{
    // The status label is always shown at its full width. Where the window is narrow the
    // rule between the two texts gives way first, then the date shrinks a little.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("eyebrow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new PulseDot, 0, Qt::AlignVCenter);
    const QString date = MainWindowText::capitalizedWords(MainWindowText::formatRu(
        QDateTime::currentDateTime(), QStringLiteral("dddd · d MMMM yyyy"), QTimeZone::systemTimeZone()));
    auto* dateLabel = new ShrinkingLabel(date.toUpper(), tracked(T::Typography::mono(10.5), 2.4), 0.8);
    ThemeLabel::setTextColour(dateLabel, T::muted());
    dateLabel->setObjectName(QStringLiteral("eyebrowDate"));
    row->addWidget(dateLabel);
    QWidget* rule = fadingRule(220);
    rule->setMinimumWidth(0);
    row->addWidget(rule, 1);
    auto* status = eyebrowLabel(QStringLiteral("ТИХАЯ СЕССИЯ"));
    status->setObjectName(QStringLiteral("eyebrowStatus"));
    status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(status);
    row->addStretch();
    return w;
}

ShownInputs HomeTabView::shownInputs() const
{
    return ShownInputs() << m_appState.pipelineHistory() << m_appState.holdShortcut().displayName()
                         << m_environment.fullUserName() << QDate::currentDate();
}

void HomeTabView::rebuild()
{
    clearLayout(m_main);
    clearLayout(m_aside);
    m_metricRows.clear();
    m_cardLayout = nullptr;
    m_hintLayout = nullptr;
    const QList<PipelineHistoryItem>& history = m_appState.pipelineHistory();
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString shortcut = m_appState.holdShortcut().displayName();

    m_main->addWidget(eyebrow());
    auto* hello = new QVBoxLayout;
    hello->setSpacing(4);
    hello->addWidget(new RunsLabel(
        {{QStringLiteral("Добро пожаловать обратно,"), tracked(T::Typography::display(48), -0.8), T::ink()}}, 2));
    auto* name = new RunsLabel({{HomeSummary::greetingName(m_environment.fullUserName()) + QLatin1Char('.'),
                                 tracked(T::Typography::display(48, QFont::Normal, true), -1.2), T::terracottaDeep()}},
                               2);
    name->setObjectName(QStringLiteral("greetingName"));
    hello->addWidget(name);
    m_main->addLayout(hello);

    if (const std::optional<QString> quote = HomeSummary::latestQuote(history)) {
        const int today = HomeSummary::todayWordCount(history, now, zone);
        auto* subhead = new RunsLabel({{QStringLiteral("Сегодня вы продиктовали "), T::Typography::body(16), T::warm()},
                                       {words(today), T::Typography::body(16, QFont::DemiBold), T::ink()},
                                       {QStringLiteral(". Последняя реплика: "), T::Typography::body(16), T::warm()},
                                       {*quote, T::Typography::display(16, QFont::Normal, true), T::ink2()}},
                                      3);
        subhead->setObjectName(QStringLiteral("subhead"));
        subhead->setMaximumWidth(660);
        m_main->addWidget(subhead);
    }

    if (history.isEmpty()) {
        m_main->addSpacing(12);
        m_main->addWidget(
            new EmptyStateCard(QString::fromLatin1(SymbolNames::micSlash), QStringLiteral("Пока ничего нет"),
                               QStringLiteral("Удержи ") + shortcut +
                                   QStringLiteral(" и скажи что-нибудь — первая диктовка появится здесь.")));
    } else {
        for (const DayGroup& group : HomeSummary::grouped(history, now, zone)) {
            auto* section = new QWidget;
            section->setObjectName(QStringLiteral("daySection"));
            auto* col = new QVBoxLayout(section);
            col->setContentsMargins(0, 14, 0, 0);
            col->setSpacing(0);
            auto* header = new QHBoxLayout;
            header->setContentsMargins(0, 0, 0, 10);
            header->setSpacing(16);
            auto* dayLabel = label(group.label, T::Typography::display(28, QFont::Medium), T::ink(), -0.4);
            dayLabel->setObjectName(QStringLiteral("dayLabel"));
            header->addWidget(dayLabel, 0, Qt::AlignBottom);
            header->addWidget(label(group.stamp.toUpper(), T::Typography::mono(11), T::muted(), 2.4), 0,
                              Qt::AlignBottom);
            header->addStretch();
            const int n = int(group.items.size());
            auto* counter =
                label(QString::asprintf("%02d", n) + QStringLiteral(" / ") +
                          pluralRu(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей")),
                      T::Typography::mono(11), T::muted(), 1.6);
            counter->setObjectName(QStringLiteral("dayCounter"));
            header->addWidget(counter, 0, Qt::AlignBottom);
            col->addLayout(header);
            col->addWidget(filled(T::hair(), -1, 1));
            for (const PipelineHistoryItem& item : group.items)
                col->addWidget(new DictationEntryRow(item, m_environment));
            m_main->addWidget(section);
        }
    }
    m_main->addStretch();

    // The aside.
    m_aside->addWidget(label(QStringLiteral("СВОДКА · ЗА ВСЁ ВРЕМЯ"), T::Typography::mono(10), T::muted(), 2.2));
    if (history.isEmpty()) {
        auto* emptyBox = new QWidget;
        emptyBox->setObjectName(QStringLiteral("asideEmptyState"));
        auto* empty = new QVBoxLayout(emptyBox);
        empty->setContentsMargins(0, 4, 0, 4);
        empty->setSpacing(14);
        empty->addWidget(
            new RunsLabel({{QStringLiteral("Ещё ни одного "), tracked(T::Typography::display(26), -0.4), T::ink()},
                           {QStringLiteral("слова."), tracked(T::Typography::display(26, QFont::Normal, true), -0.4),
                            T::terracottaDeep()}}));
        auto* paragraph = new RunsLabel(
            {{QStringLiteral("Удержи ") + shortcut +
                  QStringLiteral(" — и первая фраза появится здесь в виде editorial-карточки. Сводка пересоберётся "
                                 "автоматически."),
              T::Typography::body(12.5), T::warm()}},
            3);
        paragraph->setObjectName(QStringLiteral("asideEmptyParagraph"));
        empty->addWidget(paragraph);
        empty->addSpacing(2);
        empty->addWidget(new MarginDashes);
        m_aside->addWidget(emptyBox);
    } else {
        auto* metrics = new QVBoxLayout;
        metrics->setSpacing(0);
        auto* total = new MetricRow(MainWindowText::formatLargeNumber(HomeSummary::totalWords(history)),
                                    QStringLiteral("слов"), QStringLiteral("всего продиктовано"), std::nullopt, false);
        total->setObjectName(QStringLiteral("metricWords"));
        m_metricRows << total;
        metrics->addWidget(total);
        auto* runs = new MetricRow(QString::number(history.size()), QStringLiteral("записей"),
                                   QStringLiteral("за всё время"), std::nullopt, false);
        runs->setObjectName(QStringLiteral("metricRuns"));
        m_metricRows << runs;
        metrics->addWidget(runs);
        auto* keys =
            new MetricRow(shortcut, std::nullopt, QStringLiteral("сочетание для записи"), std::nullopt, true, true);
        keys->setObjectName(QStringLiteral("metricShortcut"));
        m_metricRows << keys;
        metrics->addWidget(keys);
        m_aside->addLayout(metrics);
    }
    m_aside->addWidget(voiceProfileCard(int(history.size())));
    m_aside->addStretch(1);

    auto* hint = new QWidget;
    hint->setObjectName(QStringLiteral("shortcutHint"));
    auto* hintCol = new QVBoxLayout(hint);
    hintCol->setContentsMargins(0, 0, 0, 0);
    hintCol->setSpacing(12);
    m_hintLayout = hintCol;
    hintCol->addWidget(filled(T::hair(), -1, 1));
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(label(QStringLiteral("НАЧАТЬ ДИКТОВКУ"), T::Typography::mono(10), T::muted(), 2));
    hintRow->addStretch();
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const QString& piece : shortcut.split(QLatin1Char(' '))) {
        auto* chip = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 4});
        chip->setObjectName(QStringLiteral("keyChip"));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(6, 2, 6, 2);
        chipRow->addWidget(label(piece, T::Typography::mono(10), T::ink2()));
        chips->addWidget(chip);
    }
    hintRow->addLayout(chips);
    hintCol->addLayout(hintRow);
    m_aside->addWidget(hint);
    fitAside();
}

QWidget* HomeTabView::voiceProfileCard(int n)
{
    const bool unlocked = n >= HomeSummary::voiceProfileUnlockThreshold;
    auto* card =
        new CardFrame(unlocked ? CardFrame::Look{QColor::fromRgbF(0.98f, 0.957f, 0.902f),
                                                 QColor::fromRgbF(0.945f, 0.894f, 0.8f), T::hair(), 1, 18, true}
                               : CardFrame::Look{T::surfaceTop(), T::surfaceBot(), T::hair(), 1, 18, true});
    card->setObjectName(unlocked ? QStringLiteral("voiceProfileUnlocked") : QStringLiteral("voiceProfileLocked"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(12);
    m_cardLayout = col;
    m_cardBottomTrim = 0;

    auto* badge = new CardFrame(unlocked ? CardFrame::Look{T::withOpacity(T::terracotta(), 0.1),
                                                           T::withOpacity(T::terracotta(), 0.1),
                                                           T::withOpacity(T::terracotta(), 0.2), 1, 0, false, true}
                                         : CardFrame::Look{T::paper3(), T::paper3(), T::hair(), 1, 0, false, true});
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 3, 8, 3);
    badgeRow->setSpacing(6);
    if (unlocked) {
        auto* dot = new CardFrame({T::terracottaDeep(), T::terracottaDeep(), Qt::transparent, 0, 0, false, true});
        dot->setFixedSize(7, 7);
        badgeRow->addWidget(dot);
        badgeRow->addWidget(
            label(QStringLiteral("ГОТОВ К АНАЛИЗУ"), T::Typography::mono(9.5), T::terracottaDeep(), 2.2));
    } else {
        badgeRow->addWidget(symbol(QString::fromLatin1(SymbolNames::lock), 9, T::muted()));
        // The card's 212 of content hold the badge only just; where the monospaced face runs
        // wider, the letter spacing narrows so the badge keeps to the card.
        const QString text = QStringLiteral("ПРОФИЛЬ СКОРО ОТКРОЕТСЯ");
        const QFont mono = T::Typography::mono(9.5);
        const qreal room = 212 - (8 + 9 + 6 + 8);
        const qreal bare = QFontMetricsF(mono).horizontalAdvance(text);
        const qreal tracking = std::clamp((room - bare) / text.size(), 0.0, 2.2);
        badgeRow->addWidget(label(text, mono, T::muted(), tracking));
    }
    col->addWidget(badge, 0, Qt::AlignLeft);

    const QFont headline = T::Typography::display(18, QFont::Medium);
    const QFont accent = T::Typography::display(18, QFont::Medium, true);
    if (unlocked) {
        col->addWidget(new RunsLabel({{QStringLiteral("Профиль голоса "), headline, T::ink()},
                                      {QStringLiteral("разблокирован"), accent, T::terracottaDeep()}}));
        col->addWidget(new RunsLabel({{QStringLiteral("Достаточно данных, чтобы собрать твой индивидуальный речевой "
                                                      "отпечаток — темп, паузы, любимые обороты."),
                                       T::Typography::body(12.5), T::warm()}},
                                     2));
        col->addSpacing(4);
        col->addWidget(new WaveformRow);
        col->addSpacing(4);
        auto* report = new CreateReportButton;
        report->setObjectName(QStringLiteral("createReportButton"));
        connect(report, &QAbstractButton::clicked, this,
                [this] { m_appState.setMainWindowTab(MainTabs::rawValue(MainTab::insights)); });
        col->addWidget(report);
        // The button's shadow falls into the card's bottom padding.
        m_cardBottomTrim = CreateReportButton::shadowBand;
        col->setContentsMargins(18, 18, 18, 18 - m_cardBottomTrim);
    } else {
        const HomeSummary::VoiceProfileProgress p = HomeSummary::voiceProfileProgress(n);
        auto* title =
            new RunsLabel({{QStringLiteral("Продиктуй ещё "), headline, T::ink()},
                           {QString::number(p.remaining) + QLatin1Char(' ') + p.word, accent, T::terracottaDeep()},
                           {QStringLiteral(", чтобы открыть отчёт."), headline, T::ink()}});
        title->setObjectName(QStringLiteral("voiceProfileHeadline"));
        col->addWidget(title);
        col->addWidget(new RunsLabel({{QStringLiteral("ЗербКорвел собирает речевой отпечаток — темп, паузы, любимые "
                                                      "обороты. Нужно хотя бы ") +
                                           QString::number(HomeSummary::voiceProfileUnlockThreshold) +
                                           QStringLiteral(" диктовок, чтобы это стало корректно."),
                                       T::Typography::body(12.5), T::warm()}},
                                     2));
        col->addSpacing(4);
        const QColor fill = T::withOpacity(T::terracottaDeep(), 0.55);
        auto* bar = new ProgressTrack(p.progress, {T::paper3(), fill, fill, 5, 4});
        bar->setObjectName(QStringLiteral("voiceProfileBar"));
        col->addWidget(bar);
        auto* counts = new QHBoxLayout;
        auto* counter = label(QString::number(n) + QStringLiteral(" из ") +
                                  QString::number(HomeSummary::voiceProfileUnlockThreshold),
                              T::Typography::mono(10.5), T::muted(), 1.4);
        counter->setObjectName(QStringLiteral("voiceProfileCounter"));
        counts->addWidget(counter);
        counts->addStretch();
        auto* percent =
            label(QString::number(p.percent) + QLatin1Char('%'), T::Typography::mono(10.5), T::muted(), 0.8);
        percent->setObjectName(QStringLiteral("voiceProfilePercent"));
        counts->addWidget(percent);
        col->addLayout(counts);
    }
    return card;
}
