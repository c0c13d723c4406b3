#include "support/LayoutCheck.h"

#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace LayoutCheck {

namespace {

// A pixel of slack for rounding in font metrics and layouts.
constexpr int kSlack = 1;
// Room a framed button keeps between its title and its frame, on each side.
constexpr int kButtonPadding = 6;

QString shortText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 70)
        text = text.left(67) + QStringLiteral("...");
    return text;
}

QString nameOf(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    QStringList ancestors;
    for (const QWidget* w = widget->parentWidget(); w && ancestors.size() < 3; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            ancestors.prepend(w->objectName());
    if (!ancestors.isEmpty())
        name = ancestors.join(QLatin1Char('/')) + QLatin1Char('/') + name;
    return name;
}

QString textOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* runs = qobject_cast<const RunsLabel*>(widget))
        return runs->text();
    return {};
}

bool isRichText(const QLabel* label)
{
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The width and height one unwrapped text needs in this font.
QSize unwrappedSize(const QString& text, const QFont& font, bool rich)
{
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setHtml(text);
        return QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height())));
    }
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(width, metrics.height() + (int(lines.size()) - 1) * metrics.lineSpacing());
}

void checkLabel(const QLabel* label, QList<Fault>& out)
{
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return;
    const QRect contents =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kSlack)
            out.append({Rule::textCut, nameOf(label), shortText(label->text()),
                        QStringLiteral("wrapped text needs %1 px at width %2, has %3")
                            .arg(needed)
                            .arg(label->width())
                            .arg(label->height())});
        // A wrapped label breaks where the text allows it (spaces, hyphens): a word wider
        // than the label runs out of it and is cut at its edge, however tall the label is.
        if (!isRichText(label)) {
            const int room = contents.width() - std::max(0, label->indent());
            QString text = label->text();
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout layout(text, label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            qreal widest = 0;
            QString widestLine;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(room);
                if (line.naturalTextWidth() > widest) {
                    widest = line.naturalTextWidth();
                    widestLine = text.mid(line.textStart(), line.textLength()).trimmed();
                }
            }
            layout.endLayout();
            if (widest > room + kSlack)
                out.append({Rule::textCut, nameOf(label), shortText(label->text()),
                            QStringLiteral("the line \"%1\" needs %2 px, the wrapped text has %3")
                                .arg(widestLine)
                                .arg(int(std::ceil(widest)))
                                .arg(room)});
        }
        return;
    }
    const QSize needed = unwrappedSize(label->text(), label->font(), isRichText(label));
    const int indent = std::max(0, label->indent());
    if (needed.width() + indent > contents.width() + kSlack || needed.height() > contents.height() + kSlack)
        out.append({Rule::textCut, nameOf(label), shortText(label->text()),
                    QStringLiteral("text needs %1×%2 px, has %3×%4")
                        .arg(needed.width() + indent)
                        .arg(needed.height())
                        .arg(contents.width())
                        .arg(contents.height())});
}

// A paint device that keeps the texts drawn on it, line by line: what a widget that lays
// out and paints its own text really shows.
class TextRecorder final : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    // The texts on each baseline, left to right, joined.
    QStringList lines() const
    {
        QStringList out;
        for (const auto& [y, items] : m_engine.items) {
            QString line;
            for (const auto& [x, text] : items)
                line += text;
            out << line;
        }
        return out;
    }
    // Each text item drawn, with the box its glyphs take (ascent to descent), in the
    // widget's coordinates.
    const QList<std::pair<QRectF, QString>>& boxes() const { return m_engine.boxes; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QPointF p = painter()->combinedTransform().map(at);
            items[int(std::lround(p.y()))][p.x()] += item.text();
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            boxes.append({painter()->combinedTransform().mapRect(box), item.text()});
        }
        Type type() const override { return QPaintEngine::User; }
        std::map<int, std::map<double, QString>> items;
        QList<std::pair<QRectF, QString>> boxes;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// The length of the longest end of `shown` that begins `own`.
int sharedStart(const QString& shown, const QString& own)
{
    for (qsizetype n = std::min(shown.size(), own.size()); n > 0; --n)
        if (QStringView(shown).right(n) == QStringView(own).left(n))
            return int(n);
    return 0;
}

// A text a widget paints past what it shows (its rectangle, or its mask where it has one)
// is cut for the user, whether it wrapped onto too many lines or runs past the edge.
void checkPaintedTextsShown(const QWidget* widget, const TextRecorder& recorder, QList<Fault>& out)
{
    const QRegion shown = widget->mask().isEmpty() ? QRegion(widget->rect()) : widget->mask();
    for (const auto& [box, text] : recorder.boxes()) {
        if (text.trimmed().isEmpty())
            continue;
        const QRect inner = box.toAlignedRect().adjusted(kSlack, kSlack, -kSlack, -kSlack);
        if (inner.isEmpty() || QRegion(inner).subtracted(shown).isEmpty())
            continue;
        const QRect bounds = shown.boundingRect();
        out.append({Rule::textCut, nameOf(widget), shortText(text),
                    QStringLiteral("painted at %1,%2 %3×%4, past the %5×%6 area at %7,%8 it shows")
                        .arg(box.x(), 0, 'f', 0)
                        .arg(box.y(), 0, 'f', 0)
                        .arg(box.width(), 0, 'f', 0)
                        .arg(box.height(), 0, 'f', 0)
                        .arg(bounds.width())
                        .arg(bounds.height())
                        .arg(bounds.x())
                        .arg(bounds.y())});
    }
}

// An own text is cut when a line shows its beginning followed by "…" where the text
// itself goes on with something else.
void checkOwnTexts(const QWidget* widget, const QStringList& ownTexts, QList<Fault>& out)
{
    if (ownTexts.isEmpty())
        return;
    QStringList lines;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        lines = label->text().split(QLatin1Char('\n'));
    } else {
        TextRecorder recorder(widget->size());
        const_cast<QWidget*>(widget)->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        lines = recorder.lines();
        checkPaintedTextsShown(widget, recorder, out);
    }
    const QChar ellipsis(0x2026);
    for (const QString& line : lines) {
        for (qsizetype at = line.indexOf(ellipsis); at >= 0; at = line.indexOf(ellipsis, at + 1)) {
            const QString before = line.left(at).trimmed();
            for (const QString& own : ownTexts) {
                const int n = sharedStart(before, own);
                if (n < 3 || n >= own.size() || own.at(n) == ellipsis)
                    continue;
                out.append({Rule::textCut, nameOf(widget), shortText(line),
                            QStringLiteral("the app's own text \"%1\" is cut by the view").arg(shortText(own))});
            }
        }
    }
}

// A push button the style draws with a frame (not flat, not a style sheet without border).
bool isFramed(const QAbstractButton* button)
{
    const auto* push = qobject_cast<const QPushButton*>(button);
    if (!push || push->isFlat())
        return false;
    QString sheet = push->styleSheet();
    sheet.remove(QLatin1Char(' '));
    return !sheet.contains(QLatin1String("border:none")) && !sheet.contains(QLatin1String("border:0")) &&
           !sheet.contains(QLatin1String("background:transparent"));
}

void checkButton(const QAbstractButton* button, QList<Fault>& out)
{
    QString text = button->text();
    if (text.isEmpty())
        return;
    text.remove(QLatin1Char('&'));
    const QSize needed = unwrappedSize(text, button->font(), false);
    int width = needed.width();
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    if (width > button->width() + kSlack || needed.height() > button->height() + kSlack) {
        out.append({Rule::textCut, nameOf(button), shortText(button->text()),
                    QStringLiteral("text needs %1×%2 px, button is %3×%4")
                        .arg(width)
                        .arg(needed.height())
                        .arg(button->width())
                        .arg(button->height())});
        return;
    }
    // A framed button keeps room between its title and its frame.
    if (isFramed(button) && width + 2 * kButtonPadding > button->width() + kSlack)
        out.append({Rule::textCut, nameOf(button), shortText(button->text()),
                    QStringLiteral("text touches its frame: %1 px of text in a %2 px button (%3 px each side wanted)")
                        .arg(width)
                        .arg(button->width())
                        .arg(kButtonPadding)});
}

// A closed drop-down shows its current text in its edit field: what it draws there must fit.
void checkComboBox(const QComboBox* combo, QList<Fault>& out)
{
    if (combo->isEditable() || combo->currentText().isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.currentText = combo->currentText();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    TextRecorder recorder(combo->size());
    const_cast<QComboBox*>(combo)->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    const QFontMetrics metrics(combo->font());
    for (const QString& line : recorder.lines()) {
        const int width = metrics.horizontalAdvance(line);
        if (width > field.width() + kSlack)
            out.append({Rule::textCut, nameOf(combo), shortText(line),
                        QStringLiteral("drop-down text needs %1 px, its field is %2").arg(width).arg(field.width())});
    }
}

// Any other leaf that lays its text out for its width (a runs label, say).
void checkHeightForWidth(const QWidget* widget, QList<Fault>& out)
{
    if (widget->layout() || !widget->hasHeightForWidth())
        return;
    const int needed = widget->heightForWidth(widget->width());
    if (needed > widget->height() + kSlack)
        out.append(
            {Rule::textCut, nameOf(widget), shortText(textOf(widget)),
             QStringLiteral("needs %1 px at width %2, has %3").arg(needed).arg(widget->width()).arg(widget->height())});
}

bool isControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

void checkDisabledLook(const QWidget* widget, QList<Fault>& out)
{
    if (widget->isEnabled() || !isControl(widget))
        return;
    if (qobject_cast<const QScrollBar*>(widget))
        return;
    const QPalette& palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        if (palette.color(QPalette::Disabled, role) == palette.color(QPalette::Active, role)) {
            out.append({Rule::enabledLooking, nameOf(widget), shortText(textOf(widget)),
                        QStringLiteral("disabled, but its palette draws it as enabled")});
            return;
        }
    }
}

bool overlaysOnPurpose(const QWidget* widget)
{
    return widget->property("layoutCheckOverlays").toBool();
}

// The children a user sees side by side: visible, in the window, not scroll bars.
QList<const QWidget*> shownChildren(const QWidget* parent)
{
    QList<const QWidget*> children;
    for (const QObject* object : parent->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisible() || child->size().isEmpty())
            continue;
        children.append(child);
    }
    return children;
}

// Calls `judge` with every two shown children of `parent`, leaving out those that lie over
// the others on purpose.
template <typename Judge> void forEachPairOfChildren(const QWidget* parent, Judge judge)
{
    const QList<const QWidget*> children = shownChildren(parent);
    for (qsizetype i = 0; i < children.size(); ++i) {
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            const QWidget* a = children.at(i);
            const QWidget* b = children.at(j);
            if (!overlaysOnPurpose(a) && !overlaysOnPurpose(b))
                judge(a, b);
        }
    }
}

void checkSiblings(const QWidget* parent, QList<Fault>& out)
{
    // A scroll area's parts and a stack's pages are arranged by Qt itself.
    if (qobject_cast<const QAbstractScrollArea*>(parent) || qobject_cast<const QStackedWidget*>(parent))
        return;
    forEachPairOfChildren(parent, [&out](const QWidget* a, const QWidget* b) {
        const QRect shared = a->geometry().intersected(b->geometry());
        if (shared.width() <= kSlack || shared.height() <= kSlack)
            return;
        out.append({Rule::overlap, nameOf(a), shortText(textOf(a)),
                    QStringLiteral("overlaps %1 \"%2\" by %3×%4 px")
                        .arg(nameOf(b), shortText(textOf(b)))
                        .arg(shared.width())
                        .arg(shared.height())});
    });
}

// Children outside the parent: cut off. In a scroll viewport, the content may run down
// (and sideways only where the view is meant to scroll that way).
void checkInside(const QWidget* parent, QList<Fault>& out)
{
    if (qobject_cast<const QAbstractScrollArea*>(parent))
        return;
    const QAbstractScrollArea* scroll = nullptr;
    if (parent->objectName() == QLatin1String("qt_scrollarea_viewport"))
        scroll = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    for (const QWidget* child : shownChildren(parent)) {
        if (overlaysOnPurpose(child))
            continue;
        const QRect g = child->geometry();
        if (scroll) {
            // A page reached by scrolling sideways is a page cut for the user, unless the
            // view is meant to scroll that way (and says so).
            if (scroll->property("layoutCheckScrollsSideways").toBool())
                continue;
            const int viewportWidth = parent->width();
            if (g.right() + 1 > viewportWidth + kSlack || g.left() < -kSlack) {
                // Name what the user cannot reach: the texts beyond the viewport's edge.
                QStringList offScreen;
                for (const QWidget* leaf : child->findChildren<QWidget*>()) {
                    if (!leaf->isVisible() || textOf(leaf).isEmpty())
                        continue;
                    const QRect r(leaf->mapTo(parent, QPoint(0, 0)), leaf->size());
                    if (r.right() + 1 > viewportWidth + kSlack)
                        offScreen << shortText(textOf(leaf));
                }
                out.append({Rule::outsideViewport, nameOf(child), shortText(textOf(child)),
                            QStringLiteral("is %1 px wide in a %2 px viewport not meant to scroll sideways; "
                                           "off screen: %3")
                                .arg(g.width())
                                .arg(viewportWidth)
                                .arg(offScreen.mid(0, 8).join(QStringLiteral(" | ")))});
            }
            continue;
        }
        const QRect inside = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
        if (!inside.contains(g))
            out.append({Rule::outsideViewport, nameOf(child), shortText(textOf(child)),
                        QStringLiteral("lies at %1,%2 %3×%4 outside its parent's %5×%6")
                            .arg(g.x())
                            .arg(g.y())
                            .arg(g.width())
                            .arg(g.height())
                            .arg(parent->width())
                            .arg(parent->height())});
    }
}

// Blocks a user reads as separate keep the distance their parent asks for; the rows of one
// group (a list of tabs, say) sit closer, but never touch.
void checkGaps(const QWidget* parent, QList<Fault>& out)
{
    bool given = false;
    const int minimum = parent->property("layoutCheckMinimumGap").toInt(&given);
    if (!given || minimum <= 0)
        return;
    forEachPairOfChildren(parent, [&out, minimum](const QWidget* a, const QWidget* b) {
        const QString group = a->property("layoutCheckGroup").toString();
        const bool together = !group.isEmpty() && group == b->property("layoutCheckGroup").toString();
        const int wanted = together ? 1 : minimum;
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        int gap = 0;
        if (ra.left() <= rb.right() && rb.left() <= ra.right())
            gap = std::max(rb.top() - ra.bottom() - 1, ra.top() - rb.bottom() - 1);
        else if (ra.top() <= rb.bottom() && rb.top() <= ra.bottom())
            gap = std::max(rb.left() - ra.right() - 1, ra.left() - rb.right() - 1);
        else
            return;
        // Deeper than the slack, it is an overlap, which is a rule of its own.
        if (gap >= wanted || gap < -kSlack)
            return;
        out.append({Rule::tooClose, nameOf(a), shortText(textOf(a)),
                    QStringLiteral("is %1 px from %2 \"%3\", at least %4 wanted")
                        .arg(gap)
                        .arg(nameOf(b), shortText(textOf(b)))
                        .arg(wanted)});
    });
}

// A scroll bar is shown only where there is something to scroll: a bar with no range, or
// one a content asks for by a minimum height above what it needs at the viewport's width.
void checkScrollBars(const QWidget* widget, QList<Fault>& out)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
    if (!area)
        return;
    for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        if (!bar || !bar->isVisible())
            continue;
        const bool vertical = bar->orientation() == Qt::Vertical;
        // A column rather than a page: it fits the window, its scroll area is a last resort.
        if (area->property("layoutCheckFitsWithoutScrolling").toBool()) {
            out.append({Rule::needlessScrollBar, nameOf(area), QString(),
                        QStringLiteral("is meant to fit its window, but shows a scroll bar (%1 px to scroll)")
                            .arg(bar->maximum() - bar->minimum())});
            continue;
        }
        if (bar->maximum() <= bar->minimum()) {
            out.append({Rule::needlessScrollBar, nameOf(area), QString(),
                        QStringLiteral("shows a %1 scroll bar with nothing to scroll")
                            .arg(vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"))});
            continue;
        }
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        if (!vertical || !scroll || !scroll->widgetResizable() || !scroll->widget() ||
            !scroll->widget()->hasHeightForWidth())
            continue;
        // The width the content would get without the bar, within its own bounds.
        const QWidget* content = scroll->widget();
        const QSize room = area->maximumViewportSize();
        const int width = std::clamp(room.width(), content->minimumWidth(), content->maximumWidth());
        const int needed = content->heightForWidth(width);
        if (needed >= 0 && needed <= room.height())
            out.append({Rule::needlessScrollBar, nameOf(area), QString(),
                        QStringLiteral("shows a scroll bar, but its content needs %1 px at width %2 and the "
                                       "view has %3")
                            .arg(needed)
                            .arg(width)
                            .arg(room.height())});
    }
}

void walk(const QWidget* widget, const QStringList& ownTexts, QList<Fault>& out)
{
    checkOwnTexts(widget, ownTexts, out);
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        checkLabel(label, out);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        checkButton(button, out);
    else if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        checkComboBox(combo, out);
    else if (!qobject_cast<const QAbstractScrollArea*>(widget))
        checkHeightForWidth(widget, out);
    checkDisabledLook(widget, out);
    checkSiblings(widget, out);
    checkInside(widget, out);
    checkGaps(widget, out);
    checkScrollBars(widget, out);
    for (const QWidget* child : shownChildren(widget))
        walk(child, ownTexts, out);
}

} // namespace

const char* ruleName(Rule rule)
{
    switch (rule) {
    case Rule::textCut:
        return "text cut";
    case Rule::outsideViewport:
        return "outside its viewport";
    case Rule::overlap:
        return "overlap";
    case Rule::enabledLooking:
        return "looks enabled";
    case Rule::offTheme:
        return "off the app's theme";
    case Rule::tooClose:
        return "too close";
    case Rule::needlessScrollBar:
        return "needless scroll bar";
    }
    return "";
}

QList<Fault> faults(const QWidget& root, const QStringList& ownTexts)
{
    QList<Fault> out;
    if (!root.isVisible())
        return out;
    // A text set since the last layout pass has its new size only once the pass posted for
    // it has run: the check judges the window as the user will see it, not a pass behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A window drawn in Qt's own grey and blue is not what a user sees: the app gives
    // every window its theme's buttons and accent.
    if (root.isWindow()) {
        if (root.style()->objectName() != QLatin1String("ZerbKorvel"))
            out.append(
                {Rule::offTheme, nameOf(&root), QString(),
                 QStringLiteral("the window is drawn in the %1 style, not the app's").arg(root.style()->name())});
        const QPalette& palette = root.palette();
        const QPalette theme = ZerbKorvelTheme::lightPalette();
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Highlight, QPalette::Base}) {
            if (palette.color(QPalette::Active, role) != theme.color(QPalette::Active, role)) {
                out.append({Rule::offTheme, nameOf(&root), QString(),
                            QStringLiteral("the window is not drawn in the app's palette (role %1 is %2, not %3)")
                                .arg(int(role))
                                .arg(palette.color(QPalette::Active, role).name(),
                                     theme.color(QPalette::Active, role).name())});
                break;
            }
        }
    }
    walk(&root, ownTexts, out);
    return out;
}

QString describe(const QList<Fault>& faults)
{
    QStringList lines;
    for (const Fault& f : faults)
        lines << QStringLiteral("[%1] %2 \"%3\": %4")
                     .arg(QString::fromLatin1(ruleName(f.rule)), f.widget, f.text, f.detail);
    return lines.join(QLatin1Char('\n'));
}

void expectClean(const QWidget& root, const QString& where, const QStringList& ownTexts)
{
    const QList<Fault> found = faults(root, ownTexts);
    EXPECT_TRUE(found.isEmpty()) << where.toStdString() << ": " << found.size() << " layout faults\n"
                                 << describe(found).toStdString();
}

} // namespace LayoutCheck
