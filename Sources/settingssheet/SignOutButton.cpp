/*
 * Draws a capsule button whose label can be preceded by a spinner. The spinner is a child widget,
 * so it has to be positioned to match the text that paintEvent() draws; both take their place from
 * contentLeft(). Busy and dimmed are independent flags set from outside, and neither enables or
 * disables the button.
 */
#include "settingssheet/SignOutButton.h"

#include "ui/ActivitySpinner.h"
#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace T = ZerbKorvelTheme;

SignOutButton::SignOutButton(QWidget* parent) : QAbstractButton(parent), m_spinner(new ActivitySpinner(10, this))
{
    m_spinner->setObjectName(QStringLiteral("signOutSpinner"));
    m_spinner->setColor(T::terracottaDeep());
    m_spinner->hide();
    setText(QStringLiteral("Выйти"));
    setFont(T::Typography::body(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The title in terracottaDeep, paler while it cannot be pressed.
    QPalette pal = palette();
    // paintEvent() reads ButtonText from the palette, which picks the colour group by the widget's
    // state, so disabling the button is enough to make the title paler.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        pal.setColor(QPalette::Active, role, T::terracottaDeep());
        pal.setColor(QPalette::Inactive, role, T::terracottaDeep());
        pal.setColor(QPalette::Disabled, role, T::withOpacity(T::terracottaDeep(), 0.85));
    }
    setPalette(pal);
}

// The flag and the text must change before placeSpinner(), because contentLeft() measures both.
void SignOutButton::setBusy(bool busy)
{
    m_busy = busy;
    setText(busy ? QStringLiteral("Выходим…") : QStringLiteral("Выйти"));
    placeSpinner();
    m_spinner->setVisible(busy);
    updateGeometry();
    update();
}

namespace {
constexpr int kSpinnerSize = 10;
constexpr int kSpinnerGap = 6;
} // namespace

// Left edge of spinner, gap and text taken as one centred block. At width 120 with a 64-pixel busy
// text it is 60 - (16 + 64) / 2 = 20, and the text then begins at 36. When idle the spinner part
// is 0.
qreal SignOutButton::contentLeft() const
{
    const QFontMetrics fm(font());
    const qreal spinner = m_busy ? kSpinnerSize + kSpinnerGap : 0;
    return QRectF(rect()).center().x() - (spinner + fm.horizontalAdvance(text())) / 2;
}

void SignOutButton::placeSpinner()
{
    m_spinner->move(int(std::round(contentLeft())), (height() - kSpinnerSize) / 2);
}

// The centre moves with the width, so the spinner has to be placed again after each resize.
void SignOutButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

// Affects painting alone: clicks still arrive while the button is dimmed.
void SignOutButton::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    update();
}

QSize SignOutButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Always measured with the longer busy label plus 16 for spinner and gap and 28 of padding, so
    // the button keeps its width when the busy state changes.
    return {fm.horizontalAdvance(QStringLiteral("Выходим…")) + 28 + 16, fm.height() + 16};
}

void SignOutButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, T::withOpacity(T::terracotta(), 0.1));
    p.setPen(QPen(T::withOpacity(T::terracotta(), 0.3), 1));
    p.drawPath(capsule);
    const QFontMetrics fm(font());
    const qreal contentWidth = fm.horizontalAdvance(text());
    // The spinner is a child of its own, turning while shown.
    const qreal x = contentLeft() + (m_busy ? kSpinnerSize + kSpinnerGap : 0);
    p.setPen(palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), contentWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Full opacity is restored so that the focus ring does not fade with a dimmed button.
    p.setOpacity(1);
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), height() / 2.0);
}
