/*
 * Draws a ring of spokes whose brightest one moves round, driven by an endless animation that
 * showEvent() starts and hideEvent() stops. Each new animation value requests a repaint, and
 * paintEvent() derives every spoke's opacity from the current value. onButton() makes the spinner
 * a child of a push button and installs it as the button's event filter, so that place() runs
 * again when the button's geometry or style changes.
 */
#include "ui/ActivitySpinner.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariantAnimation>

#include <cmath>

namespace {
// Also the animation's end value, so one loop passes each spoke once.
constexpr int spokes = 12;
}

ActivitySpinner::ActivitySpinner(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("activitySpinner"));
    setFixedSize(diameter, diameter);
    // Lets clicks reach the button underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Integer ends make the value step through whole spokes, about 83 ms apart, instead of
    // changing on every timer tick.
    m_turn->setStartValue(0);
    m_turn->setEndValue(spokes);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// An invalid colour returns the spinner to the palette's text colour.
void ActivitySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool ActivitySpinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize ActivitySpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

// Stopping here keeps the endless animation from waking the application while nothing is visible.
void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    // The end value 12 wraps to 0, the same position as the start, so the turn has no jump.
    const int lead = m_turn->currentValue().toInt() % spokes;
    const double radius = m_diameter / 2.0;
    const double width = std::max(1.5, m_diameter / 9.0);
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is darkest; the ones behind it fade out.
        const int behind = (lead - i + spokes) % spokes;
        QColor colour = base;
        // Opacity runs from the full base alpha at the lead down to a quarter of it at 11 behind.
        colour.setAlphaF(base.alphaF() * (1.0 - 0.75 * behind / double(spokes - 1)));
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * M_PI * i / spokes;
        // Spoke 0 points up, and higher indices go clockwise because y grows downwards.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // Ending half a pen width early leaves room for the round cap inside the radius.
        painter.drawLine(direction * radius * 0.45, direction * (radius - width / 2));
    }
}

// The button owns the returned spinner as its parent.
ActivitySpinner* ActivitySpinner::onButton(QPushButton* button, int diameter, bool overIcon, int gap)
{
    auto* spinner = new ActivitySpinner(diameter, button);
    spinner->m_button = button;
    spinner->m_overIcon = overIcon;
    spinner->m_gap = gap;
    button->installEventFilter(spinner);
    spinner->place();
    // Shown by the caller while the work runs.
    spinner->hide();
    return spinner;
}

QIcon ActivitySpinner::blankIcon() const
{
    QPixmap blank(m_diameter, m_diameter);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// A text change is not among these events, hence the explicit place() call. Nothing is consumed;
// the button still handles its events.
bool ActivitySpinner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_button) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ActivitySpinner::place()
{
    // A spinner created without onButton() has no button and keeps its position.
    if (!m_button)
        return;
    // The styles centre icon, 4 px and text as one label inside the button's contents.
    QStyleOptionButton option;
    option.initFrom(m_button);
    option.text = m_button->text();
    option.icon = m_button->icon();
    option.iconSize = m_button->iconSize();
    const QRect contents = m_button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_button);
    const int iconWidth = m_button->icon().isNull() ? 0 : m_button->iconSize().width();
    const int textWidth = m_button->fontMetrics().horizontalAdvance(m_button->text());
    // The 4 px count only when both parts exist: icon 16 and text 60 give 80. In contents starting
    // at 6 and 140 wide, the label then starts at 36.
    const int labelWidth = iconWidth + (iconWidth && textWidth ? 4 : 0) + textWidth;
    const int labelLeft = contents.x() + (contents.width() - labelWidth) / 2;
    const bool iconLeads = m_button->layoutDirection() == Qt::LeftToRight;
    int x = labelLeft - m_gap - m_diameter;
    // Centres the spinner on the icon, which sits at the label's right end in right-to-left
    // layouts.
    if (m_overIcon)
        x = iconLeads ? labelLeft + (iconWidth - m_diameter) / 2
                      : labelLeft + labelWidth - iconWidth + (iconWidth - m_diameter) / 2;
    // The clamp keeps the spinner from starting left of the button when the label leaves too
    // little room.
    move(std::max(0, x), (m_button->height() - m_diameter) / 2);
}
