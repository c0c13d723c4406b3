/*
 * Paints the tray panel's pieces by hand from the theme's colours and works out how long texts
 * break into lines. A PanelButton takes its size from the layout placed inside it, draws its look
 * first and the keyboard ring last, and is the click target for the labels in it, which let the
 * mouse through. The pill and the chip each measure and paint with one shared font function, so
 * the size they ask for matches the text they draw. Only the busy ring changes by itself, driven
 * by a timer that its show and hide events start and stop.
 */
#include "menubar/MenuBarPanelWidgets.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <algorithm>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QTextLayout>
#include <QTimerEvent>

namespace T = ZerbKorvelTheme;

namespace MenuBarPanelWidgets {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, const char* objectName)
{
    auto* label = ThemeLabel::plain(text, font, colour);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QStringList limitedLines(const QString& text, const QFont& font, int lines, int width)
{
    // Each "\n" starts a line; a line longer than the width wraps at a word boundary, or
    // anywhere where a word (an address, say) is wider than the line.
    const QFontMetrics metrics(font);
    QStringList shown;
    bool cut = false;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // A paragraph beyond the last allowed line counts as text left over, even an empty one:
        // with `lines` 2, "a\nb\n" splits into "a", "b" and "", so the second line is shown as
        // "b…".
        if (shown.size() == lines) {
            cut = true;
            break;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        // An invalid line is the normal end: the layout has used up the paragraph.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's start and length are read, since it
            // decides where the line breaks.
            line.setLineWidth(width);
            // Tested only once a further line exists, so a paragraph that ends exactly on the last
            // allowed line gets no "…".
            if (shown.size() == lines) {
                cut = true;
                break;
            }
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            // A wrapped line keeps the spaces at its break. Without them the "…" added below
            // stands right behind the word.
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            shown << piece;
            ++count;
        }
        layout.endLayout();
        // The test at the top of the loop left room for a line, so a count of 0 means that the
        // layout gave none, not that the limit was reached. The empty line keeps the paragraph's
        // place.
        if (count == 0)
            shown << QString();
    }
    // With a limit of 0 the text is cut but there is no line to mark.
    if (cut && !shown.isEmpty()) {
        // The last line shown ends in "…", inside the width.
        QString& last = shown.last();
        const QString marked = last + QStringLiteral("…");
        // When the marked line is too wide, eliding drops its tail, the added "…" included, and
        // puts a single one back.
        last = metrics.horizontalAdvance(marked) <= width ? marked : metrics.elidedText(marked, Qt::ElideRight, width);
    }
    return shown;
}

void limitLines(QLabel* label, int lines, int width)
{
    // The label shows the lines worked out here and wraps nothing itself: the text is cut
    // after the last line that shows and that line ends in "…". Its height is that of the
    // lines it shows, so the row around it is sized right.
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A few pixels short of the width the row gives, so that rounding in the row's layout
    // never cuts the longest line.
    width -= 6;
    // Measures with the label's present font and replaces its text for good, so the font must be
    // set before the call and the full text cannot be read back from the label. The fixed height
    // comes last because the size hint must already be that of the shortened text.
    const QStringList shown = limitedLines(label->text(), label->font(), lines, width);
    label->setText(shown.join(QLatin1Char('\n')));
    label->setFixedHeight(label->sizeHint().height());
}

// The view also finds the focused row again by this name after a rebuild and puts "shortcut_"
// before it for the row's key, so the names must differ from one another.
QString footerObjectName(MenuBarPanelModel::FooterCommand command)
{
    using C = MenuBarPanelModel::FooterCommand;
    switch (command) {
    case C::openMainWindow:
        return QStringLiteral("openMainWindow");
    case C::openSettings:
        return QStringLiteral("openSettings");
    case C::rerunSetup:
        return QStringLiteral("rerunSetup");
    case C::checkForUpdates:
        return QStringLiteral("checkForUpdates");
    case C::quit:
        return QStringLiteral("quit");
    }
    return {};
}

PanelButton::PanelButton(Look look, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_tint(tint)
{
    KeyboardFocus::makeFocusable(*this);
    // A plain button prefers the width of its content, while the other looks fill the row. The
    // height is fixed at sizeHint() in every look, so nothing else corrects a hint that is too
    // low.
    setSizePolicy(look == Look::plain ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PanelButton::sizeHint() const
{
    if (!layout())
        return QSize(0, 0);
    // The height is Fixed at this hint: a wrapped text inside needs it for the width the
    // button has, not for the label's own guess at a width.
    QSize hint = layout()->sizeHint();
    // Before the button has been laid out its width is not yet the final one, and the height
    // worked out from it can be off; resizeEvent() has the hint read again once the width changes.
    if (layout()->hasHeightForWidth() && width() > 0)
        hint.setHeight(layout()->totalHeightForWidth(width()));
    return hint;
}

void PanelButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Only a new width can change the height needed. Asking again on a change of height as well
    // would answer the very resize this call brings about.
    if (event->size().width() != event->oldSize().width() && layout() && layout()->hasHeightForWidth())
        updateGeometry();
}
QSize PanelButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    switch (m_look) {
    case Look::plain:
        break;
    case Look::banner:
        p.fillRect(r, T::withOpacity(m_tint, 0.1));
        break;
    case Look::record: {
        // The shadow first, from a few widening translucent outlines under the button.
        const QRectF button = r.adjusted(3, 1, -3, -6);
        // Each outline adds 0.07 (0.35 / 5) of the tint. The outlines are nested, so all four
        // overlap close to the button and only the widest is left at the rim, which makes the
        // shadow fade outwards. The radius grows with the outline to keep the corners parallel.
        for (int i = 4; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(button.translated(0, 3).adjusted(-i, -i, i, i), 10 + i, 10 + i);
            p.fillPath(shadow, T::withOpacity(m_tint, 0.35 / 5));
        }
        QPainterPath shape;
        shape.addRoundedRect(button, 10, 10);
        // The tint alone cannot tell the two fills apart, since it colours the shadow in both
        // cases. A button without the property reads false and gets the gradient.
        if (property("recordingFill").toBool())
            p.fillPath(shape, m_tint);
        else
            p.fillPath(shape, T::brandGradient(button));
        p.setPen(QPen(T::withOpacity(Qt::white, 0.22), 1));
        // Half a pixel inside the shape, so that the 1 pixel pen stays within the fill; the radius
        // shrinks by the same half. No brush is set, so only the outline is drawn.
        p.drawPath([&] {
            QPainterPath inner;
            inner.addRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
            return inner;
        }());
        // The veil dims the fill and the border. The icon and the texts are child widgets, painted
        // after the button, and are not dimmed by it.
        if (!isEnabled())
            p.fillPath(shape, T::withOpacity(T::surface(), 0.35));
        break;
    }
    case Look::recent: {
        QPainterPath shape;
        shape.addRoundedRect(r, 8, 8);
        p.fillPath(shape, isDown() ? T::withOpacity(T::accent(), 0.18) : T::withOpacity(T::ink(), 0.04));
        break;
    }
    case Look::footer:
        if (isDown())
            p.fillRect(r, T::withOpacity(T::accent(), 0.1));
        break;
    case Look::strip:
        p.fillRect(r, T::brandGradientHorizontal(r));
        break;
    }
    // A second pass, so that no fill covers the ring. Its radius follows the corners of the look:
    // the record button's ring lies 2 pixels outside at the sides, hence 12 around corners of 10.
    switch (m_look) {
    case Look::record:
        // Around the button, over its shadow.
        KeyboardFocus::paintRing(p, *this, r.adjusted(1, 0, -1, -4), 12);
        break;
    case Look::recent:
        KeyboardFocus::paintRing(p, *this, r, 8);
        break;
    case Look::strip:
        KeyboardFocus::paintRing(p, *this, r, 0, KeyboardFocus::Over::brand);
        break;
    case Look::plain:
    case Look::banner:
    case Look::footer:
        KeyboardFocus::paintRing(p, *this, r, 4);
        break;
    }
}

LogoTile::LogoTile(QWidget* parent) : QWidget(parent)
{
    // Room for the tile's shadow below it.
    setFixedSize(34, 36);
    setObjectName(QStringLiteral("logoTile"));
}

void LogoTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile leaves 3 pixels at each side, 2 above and 6 below (36 - 2 - 28), where the shadow
    // is shifted to.
    const QRectF tile(3, 2, 28, 28);
    for (int i = 4; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(tile.translated(0, 2).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        p.fillPath(shadow, T::withOpacity(T::accent(), 0.35 / 5));
    }
    QPainterPath shape;
    shape.addRoundedRect(tile, 8, 8);
    p.fillPath(shape, T::brandGradient(tile));
    const int glyph = 17;
    // The tile's centre is (17, 16), so the glyph starts at (8.5, 7.5); QPointF keeps the halves.
    p.drawImage(QPointF(tile.center().x() - glyph / 2.0, tile.center().y() - glyph / 2.0),
                SymbolIcons::image(QStringLiteral("waveform"), glyph, Qt::white));
}

namespace {
QFont pillFont()
{
    return T::Typography::body(11, QFont::Medium);
}
QFont chipFont()
{
    return T::Typography::mono(10.5, QFont::Normal);
}
} // namespace

StatusPillWidget::StatusPillWidget(const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_tint(tint)
{
    setObjectName(QStringLiteral("statusPill"));
    // The text is painted, not held by a label, so assistive tools learn it from this name.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusPillWidget::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    // Margin 10, dot 6, gap 6, the text, margin 10: a text 40 wide makes a pill 72 wide.
    // paintEvent() uses the same numbers and starts the text at 22, so change both together.
    return QSize(10 + 6 + 6 + metrics.horizontalAdvance(m_text) + 10, metrics.height() + 8);
}

void StatusPillWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(m_tint, 0.12));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(m_tint);
    p.drawEllipse(QRectF(10, r.center().y() - 3, 6, 6));
    p.setPen(m_tint);
    p.setFont(pillFont());
    p.drawText(r.adjusted(22, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

HintChip::HintChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("hintChip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The chip names a shortcut the user chose, which can be long: past this width it is elided
// and the button's title keeps its room.
constexpr int hintChipMaximumWidth = 120;

QSize HintChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    // A text 130 wide would need 144 and is held at 120; paintEvent() then elides it to 106, the
    // width less the two margins of 7.
    return QSize(std::min(7 + metrics.horizontalAdvance(m_text) + 7, hintChipMaximumWidth), metrics.height() + 4);
}

void HintChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(Qt::white, 0.22));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(T::withOpacity(Qt::white, 0.85));
    p.setFont(chipFont());
    p.drawText(r, Qt::AlignCenter, QFontMetrics(chipFont()).elidedText(m_text, Qt::ElideRight, width() - 14));
}

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::withOpacity(T::hair(), 0.6));
}

BusyRing::BusyRing(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    setObjectName(QStringLiteral("busyRing"));
    setFixedSize(14, 14);
}

void BusyRing::showEvent(QShowEvent*)
{
    // Twelve steps of 30 degrees at 50 ms each make a full turn in 0.6 seconds. The angle is kept
    // while hidden, so the ring goes on from where it stopped.
    m_spin.start(50, this);
}

void BusyRing::hideEvent(QHideEvent*)
{
    m_spin.stop();
}

void BusyRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(T::withOpacity(m_colour, 0.3), 2));
    // The pen is 2 wide and reaches 1 pixel beyond the circle; the inset of 1.5 keeps it inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.drawEllipse(r);
    p.setPen(QPen(m_colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the negated
    // angle turns this quarter arc clockwise.
    p.drawArc(r, -m_angle * 16, 90 * 16);
}

void BusyRing::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spin.timerId())
        return QWidget::timerEvent(event);
    m_angle = (m_angle + 30) % 360;
    update();
}

} // namespace MenuBarPanelWidgets
