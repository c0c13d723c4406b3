#pragma once

#include "mainwindow/ShownInputs.h"
#include "platform/FramePresenter.h"
#include "ui/BrandMark.h"
#include "ui/QueuedRefresh.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <map>

#include <memory>
#include <optional>

class AppState;
class QGraphicsOpacityEffect;
class QLayout;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;
class RunsLabel;

// The small painted views the main window's tabs share. Outside text is always set as
// plain text.
namespace MainWindowWidgets {

// A one-style label with plain text; `tracking` is extra letter spacing in points.
QLabel* label(const QString& text, const QFont& font, const QColor& color, qreal tracking = 0, bool wrap = false);
// A font with extra letter spacing.
QFont tracked(QFont font, qreal tracking);
// A system symbol drawn at `pixelSize` in `color`.
QLabel* symbol(const QString& name, int pixelSize, const QColor& color);
// A 1-pt rule fading from hair to clear, at most `maxWidth` wide.
QWidget* fadingRule(int maxWidth);
// A row of `count` hair dashes 4 wide, 1 high, 4 apart (vertical: 1 wide, 4 high).
QWidget* dashedRule(int count, bool vertical = false);
// A plain button whose look is given as a style sheet (no platform chrome).
QPushButton* plainButton(const QString& text, const QString& symbolName, const QFont& font, const QColor& color,
                         const QString& styleSheet);
// A QColor as a style-sheet colour.
QString css(const QColor& color);
// Removes and deletes (later) everything in a layout, nested layouts included.
void clearLayout(QLayout* layout);
// A vertical scroll area without frame whose content is `content`.
QScrollArea* scrollArea(QWidget* content);
// Gives a page's vertical bar the slim look of the window's pages.
void slimScrollBar(QScrollBar* bar);
// A widget filled with one colour.
QWidget* filled(const QColor& color, int width = -1, int height = -1);

// The scrolling column a tab lays its content in (margins 40/32/40/40), filling `tab`.
QVBoxLayout* scrollingColumn(QWidget* tab, int spacing);
// A tab's eyebrow: small mono capitals, widely spaced.
QLabel* eyebrowLabel(const QString& text);
// A tab's headline: `lead` upright in ink, then `accent` in italics, deep terracotta.
RunsLabel* tabTitle(const QString& lead, const QString& accent);
// The paragraph under a tab's headline, at most `maxWidth` wide.
RunsLabel* tabLead(const QString& text, int maxWidth);

} // namespace MainWindowWidgets

// A tab of the main window: it draws itself from AppState and redraws, once per turn of
// the event loop, after the state announced a change of something it shows (rebuild() is
// the redraw).
class TabView : public QWidget {
    Q_OBJECT
public:
    explicit TabView(AppState& appState, QWidget* parent = nullptr);
    // Builds the tab's content from the state (the redraw itself).
    virtual void rebuild() = 0;
    // Redraws now and shows what the redraw added.
    void redraw();

protected:
    void scheduleRebuild();
    // The first draw, from the subclass's constructor.
    void drawInitially();
    // Everything of the state and the world that rebuild() reads. A change the tab does not
    // show (a dictation's status, say) then costs no rebuild, relayout or repaint, which
    // would hold up the dictation on the main thread.
    virtual ShownInputs shownInputs() const = 0;
    AppState& m_appState;

private:
    void redrawIfChanged();

    ShownInputs m_drawnInputs;
    QueuedRefresh m_queuedRebuild{this, [this] { redrawIfChanged(); }};
};

// One text of several runs, each with its own font and colour, wrapping within its
// width; the text is never interpreted as markup.
class RunsLabel : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };
    explicit RunsLabel(QList<Run> runs, qreal lineSpacing = 0, Qt::Alignment alignment = Qt::AlignLeft,
                       QWidget* parent = nullptr);
    void setRuns(QList<Run> runs);
    // The runs' texts joined, as shown.
    QString text() const;
    const QList<Run>& runs() const { return m_runs; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QList<Run> m_runs;
    qreal m_lineSpacing;
    Qt::Alignment m_alignment;
    std::unique_ptr<QTextDocument> m_doc;
};

// A label of at most `maxLines` lines (wrapped at word boundaries) that shrinks its font,
// down to `minimumScale` of its size, before its text would be cut, and below that elides
// its last line with "…". A one-line label keeps the height of its full size; a wrapped
// one is as tall as the lines it shows.
class ShrinkingLabel : public QLabel {
    Q_OBJECT
public:
    ShrinkingLabel(const QString& text, const QFont& font, qreal minimumScale, QWidget* parent = nullptr,
                   int maxLines = 1);
    const QString& fullText() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    // The text broken into lines `room` wide in `font`, the last of them holding the rest.
    QStringList wrapped(const QFont& font, int room) const;
    QString m_text;
    QFont m_font;
    qreal m_minimumScale;
    int m_maxLines;
};

// A rounded card: a gradient fill (top to bottom, or top-left to bottom-right) and a
// border stroked inside its edge. Children go in its layout.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor top;
        QColor bottom;
        QColor border;
        qreal borderWidth = 1;
        qreal radius = 18;
        bool diagonal = false;
        bool capsule = false;
    };
    explicit CardFrame(Look look, QWidget* parent = nullptr);
    // The shared card look: radius 18, surfaceTop to surfaceBot, 1-pt hair border.
    static Look standard(qreal radius = 18);
    void setLook(const Look& look);
    // Paints the card's fill as it lies under the rectangle at `origin` (in the card), for
    // an opaque child that draws its own background.
    void paintFill(QPainter& painter, const QPoint& origin) const;
    // Whether the fill is opaque everywhere inside the rounded outline.
    bool isOpaque() const { return m_look.top.alpha() == 255 && m_look.bottom.alpha() == 255; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintCard(QPainter& painter, QPointF offset, bool border) const;
    Look m_look;
};

// A shortcut label as a small keycap.
class KbdPill : public QWidget {
    Q_OBJECT
public:
    explicit KbdPill(QString text, bool isMuted = false, QWidget* parent = nullptr);
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_muted;
};

// The one timer of the window's animations: their frames coincide, so the window repaints
// once per frame for all of them. It runs while anyone holds it, at the highest rate its
// holders ask for.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static FrameClock& shared();
    void hold(int framesPerSecond);
    void release(int framesPerSecond);
    bool isRunning() const;
    // Milliseconds between frames while it runs.
    int interval() const;
    // Where animations put their frames straight on screen; none: they repaint.
    void setPresenter(FramePresenter* presenter) { m_presenter = presenter; }
    // The windows that showed animations are gone: what the presenter keeps of their
    // frames goes too.
    void forgetFrames()
    {
        if (m_presenter)
            m_presenter->forgetFrames();
    }
    bool present(QWidget& widget, const QImage& frame, const QPoint& at)
    {
        return m_presenter && m_presenter->present(widget, frame, at);
    }
    // The pixel ratio an animation draws its frames at: its window's. QWidget's own asks the
    // screen through every ancestor, which cost more than the rest of a small frame.
    static qreal pixelRatio(const QWidget& widget);

signals:
    void frame();

private:
    FrameClock();
    void retime();
    QTimer* m_timer;
    FramePresenter* m_presenter = nullptr;
    std::map<int, int> m_holders; // frames a second → holders asking for them
};

// A decorated, animated icon: a breathing halo, a disc, and five bouncing bars for the
// accent symbols ("mic.slash", "clock", "waveform") or the still symbol for any other.
// It follows the frame clock only while it is visible.
class EmptyStateGlyph : public QWidget {
    Q_OBJECT
public:
    // At most fifteen redraws a second are allowed; it takes ten, the rate of the pulsing
    // dot beside it, so that the two share each frame. Every frame of the window costs a
    // wake-up and an upload to the X server whatever it draws, and at fifteen frames
    // these cost more than everything else the open window does.
    static constexpr int framesPerSecond = 10;
    explicit EmptyStateGlyph(QString icon, QWidget* parent = nullptr);
    ~EmptyStateGlyph() override;
    static bool iconAccent(const QString& icon);
    bool isAnimating() const;
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // The halo pulses between these scales; it is drawn at pulseLevels + 1 steps (half a
    // point apart at its edge), each once: redrawing five wide antialiased rings for every
    // frame cost more than the rest of the window together. Each step repaints the whole
    // glyph, so fewer steps are fewer large repaints; under its soft edge they do not show.
    static constexpr qreal minPulseScale = 0.96;
    static constexpr qreal maxPulseScale = 1.04;
    static constexpr int pulseLevels = 8;
    // The bars' cycle is drawn at this many steps (about 22 ms apart), each once.
    static constexpr int barsSteps = 64;
    // The halo, the disc and a symbol icon at one step of the pulse.
    const QImage& backdrop(int level, qreal dpr);
    QImage drawBackdrop(int level, qreal dpr, const CardFrame* card) const;
    // The five bars alone, on a clear ground, at one step of their cycle.
    const QImage& barsFrame(int step, qreal dpr);
    QImage drawBars(int step, qreal dpr);
    // The bars' rectangle as it is shown at one step of their cycle.
    const QImage& shownBars(int step, qreal dpr);
    // The part `area` of the glyph as it is drawn at these steps.
    QImage composed(const QRect& area, int level, int step, qreal dpr);
    static int pulseLevelAt(double t);
    static int barsStepAt(double t);
    static double now();
    static QRect barsRect();
    void tick();
    int m_paintedLevel = -1;
    bool m_animating = false;

    QString m_icon;
    QVector<QImage> m_backdrops;
    qreal m_backdropRatio = 0;
    QRect m_backdropPlace;
    QVector<QImage> m_barsFrames;
    qreal m_barsRatio = 0;
    QVector<QImage> m_shownBars;
};

// The card a tab shows instead of its list while there is nothing to list.
class EmptyStateCard : public CardFrame {
    Q_OBJECT
public:
    EmptyStateCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// One line of the home aside's summary: a big figure with an optional unit, a caption,
// a dashed rule under every row but the last.
class MetricRow : public QWidget {
    Q_OBJECT
public:
    MetricRow(const QString& value, const std::optional<QString>& unit, const QString& label,
              const std::optional<QString>& delta, bool isLast, bool monoValue = false, QWidget* parent = nullptr);
    // The room above and below the row's texts (18 unless a short column draws it in).
    void setVerticalPadding(int padding);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lowers the caption until its first line stands on the figure's baseline.
    void alignCaption();
    bool m_isLast;
    QLabel* m_value = nullptr;
    QLabel* m_caption = nullptr;
    QLayout* m_captionColumn = nullptr;
};

// A rounded bar filled from the left by `progress` (0 to 1), with round ends of half its
// height; the fill is never shorter than `minFill`, so that nothing done still shows.
class ProgressTrack : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor track;
        QColor fillStart; // the fill runs from this colour at its left end ...
        QColor fillEnd;   // ... to this one at its right end
        int height;
        qreal minFill;
    };
    ProgressTrack(double progress, Look look, QWidget* parent = nullptr);
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    Look m_look;
};

// A listed run: a faint tint while the pointer is over it, a hairline under it, and its
// actions fading in on hover and out on leave.
class HoverFadeRow : public QWidget {
    Q_OBJECT
public:
    explicit HoverFadeRow(QWidget* parent = nullptr);

protected:
    // The widget that fades with the hover, hidden until the pointer first comes; the
    // subclass names it once, when it has built it.
    void setFadingActions(QWidget* actions);

    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setHovered(bool hovered);

    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    bool m_hovered = false;
};
