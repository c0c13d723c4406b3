#include "ui/ZerbKorvelTheme.h"

#include "ui/ApplicationLook.h"
#include "ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QProxyStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace ZerbKorvelTheme {

namespace {
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}
} // namespace

QColor paper()
{
    return rgb(0.953, 0.929, 0.882);
}
QColor paper2()
{
    return rgb(0.937, 0.906, 0.839);
}
QColor paper3()
{
    return rgb(0.925, 0.894, 0.824);
}
QColor surfaceTop()
{
    return rgb(0.98, 0.965, 0.929);
}
QColor surfaceBot()
{
    return rgb(0.969, 0.945, 0.89);
}
QColor ink()
{
    return rgb(0.165, 0.141, 0.106);
}
QColor ink2()
{
    return rgb(0.227, 0.2, 0.149);
}
QColor warm()
{
    return rgb(0.42, 0.361, 0.267);
}
QColor muted()
{
    return rgb(0.604, 0.557, 0.471);
}
QColor hair()
{
    return rgb(0.851, 0.808, 0.71);
}
QColor terracotta()
{
    return rgb(0.761, 0.404, 0.29);
}
QColor terracottaDeep()
{
    return rgb(0.631, 0.306, 0.2);
}
QColor terracottaSoft()
{
    return rgb(0.91, 0.749, 0.675);
}
QColor moss()
{
    return rgb(0.42, 0.478, 0.294);
}
QColor gold()
{
    return rgb(0.725, 0.541, 0.243);
}

QColor grad1()
{
    return terracottaDeep();
}
QColor grad2()
{
    return terracotta();
}
QColor grad3()
{
    return terracottaSoft();
}
QColor grad4()
{
    return gold();
}
QColor grad5()
{
    return rgb(0.937, 0.843, 0.753);
}
QColor accent()
{
    return terracottaDeep();
}
QColor accentSoft()
{
    return withOpacity(terracottaDeep(), 0.1);
}
QColor accentHover()
{
    return rgb(0.541, 0.243, 0.149);
}
QColor coral()
{
    return terracotta();
}
QColor coralSoft()
{
    return withOpacity(terracotta(), 0.12);
}
QColor recording()
{
    return terracottaDeep();
}
QColor warning()
{
    return gold();
}
QColor success()
{
    return moss();
}
QColor cream()
{
    return paper();
}
QColor cream2()
{
    return paper2();
}
QColor cream3()
{
    return paper3();
}
QColor inkDark()
{
    return ink();
}
QColor surface()
{
    return surfaceTop();
}
QColor surfaceElevated()
{
    return paper();
}
QColor border()
{
    return withOpacity(ink(), 0.1);
}
QColor hairline()
{
    return withOpacity(ink(), 0.06);
}
QColor focusRing()
{
    return withOpacity(accent(), 0.85);
}

QColor withOpacity(const QColor& color, qreal opacity)
{
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

namespace {
QLinearGradient brand(const QPointF& from, const QPointF& to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0, terracotta());
    g.setColorAt(1, terracottaDeep());
    return g;
}
bool rightToLeft()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}
QPointF leading(const QRectF& r, qreal y)
{
    return QPointF(rightToLeft() ? r.right() : r.left(), y);
}
QPointF trailing(const QRectF& r, qreal y)
{
    return QPointF(rightToLeft() ? r.left() : r.right(), y);
}
} // namespace

QPalette lightPalette()
{
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor& colour) { p.setColor(role, colour); };
    both(QPalette::Window, paper());
    both(QPalette::WindowText, ink());
    both(QPalette::Base, QColor(255, 255, 255));
    both(QPalette::AlternateBase, paper2());
    both(QPalette::Text, ink());
    both(QPalette::Button, surfaceTop());
    both(QPalette::ButtonText, ink());
    both(QPalette::Highlight, accent());
    both(QPalette::HighlightedText, QColor(255, 255, 255));
    both(QPalette::PlaceholderText, muted());
    both(QPalette::ToolTipBase, surfaceTop());
    both(QPalette::ToolTipText, ink());
    // setColor(role, …) above set the Disabled group too; give it its own, faded colours.
    const auto disabled = [&p](QPalette::ColorRole role, const QColor& colour) {
        p.setColor(QPalette::Disabled, role, colour);
    };
    const QColor fadedInk = QColor::fromRgbF(0.62f, 0.58f, 0.52f);
    disabled(QPalette::WindowText, fadedInk);
    disabled(QPalette::Text, fadedInk);
    disabled(QPalette::ButtonText, fadedInk);
    disabled(QPalette::Button, paper2());
    disabled(QPalette::Base, paper());
    disabled(QPalette::Highlight, paper3());
    disabled(QPalette::HighlightedText, fadedInk);
    disabled(QPalette::PlaceholderText, fadedInk.lighter(115));
    return p;
}

namespace {
// Fusion, with room between a framed button's title and its frame: Fusion's own leaves the
// title all but touching it.
class ApplicationStyle final : public QProxyStyle {
public:
    ApplicationStyle() : QProxyStyle(QStringLiteral("Fusion")) { setObjectName(QStringLiteral("ZerbKorvel")); }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_PushButton) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (button && !(button->features & QStyleOptionButton::Flat) && !button->text.isEmpty())
                result.rwidth() += 2 * 6;
        }
        return result;
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The app's own ring shows where the focus is; Qt's dotted rectangle inside it
        // would cut across a control's fill and hug its letters.
        if (element == PE_FrameFocusRect) {
            // A plain button (or check box) of Qt's gets the app's ring round its whole
            // shape instead; the app's own buttons draw theirs themselves.
            const auto* button = qobject_cast<const QAbstractButton*>(widget);
            if (button && !button->inherits("FocusRingButton") && !button->property("zkOwnRing").toBool()) {
                painter->save();
                painter->setClipping(false);
                const QRectF shape = QRectF(button->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
                KeyboardFocus::paintRing(*painter, *button, shape, std::min(shape.height() / 2, 8.0));
                painter->restore();
            }
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
} // namespace

void applyApplicationLook()
{
    // One style wherever it runs: the desktop's own style (or the bare platform's) would
    // draw the app's controls in other frames and paddings than those it is laid out for.
    if (QApplication::style()->objectName() != QLatin1String("ZerbKorvel"))
        QApplication::setStyle(new ApplicationStyle);
    QApplication::setPalette(lightPalette());
}

QLinearGradient brandGradient(const QRectF& rect)
{
    return brand(leading(rect, rect.top()), trailing(rect, rect.bottom()));
}
QLinearGradient brandGradientVertical(const QRectF& rect)
{
    return brand(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
}
QLinearGradient brandGradientHorizontal(const QRectF& rect)
{
    return brand(leading(rect, rect.center().y()), trailing(rect, rect.center().y()));
}

QRadialGradient brandAura(const QPointF& centre)
{
    QRadialGradient g(centre, 120);
    g.setColorAt(0, withOpacity(terracotta(), 0.28));
    g.setColorAt(0.5, withOpacity(terracottaSoft(), 0.2));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    return g;
}

namespace Motion {

qreal springProgress(qreal t, qreal response, qreal dampingFraction)
{
    // A unit step through a damped harmonic oscillator: the natural frequency follows
    // from the response (the period of the undamped spring).
    const qreal omega = 2 * M_PI / response;
    const qreal zeta = dampingFraction;
    if (zeta >= 1) {
        return 1 - (1 + omega * t) * std::exp(-omega * t);
    }
    const qreal omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

namespace {
constexpr qreal kSnapResponse = 0.28;
constexpr qreal kSnapDamping = 0.78;
constexpr qreal kSnapDuration = 0.5; // by then the spring is within 0.1 % of rest
qreal snapEasing(qreal progress)
{
    return springProgress(progress * kSnapDuration, kSnapResponse, kSnapDamping);
}
} // namespace

Animation snap()
{
    QEasingCurve curve;
    curve.setCustomType(snapEasing);
    return {curve, int(kSnapDuration * 1000)};
}

Animation smooth()
{
    return {QEasingCurve(QEasingCurve::InOutQuad), 200};
}

} // namespace Motion

namespace Typography {

namespace {
qreal logicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}
} // namespace

void setPixels(QFont& font, qreal pixels)
{
    // A whole pixel size, halves rounded down: a point size that would draw a fractional
    // pixel size depends on the dpi each font metrics object assumes, and measured text
    // then disagrees with drawn text.
    font.setPixelSize(std::max(1, int(std::ceil(pixels - 0.5))));
}

QFont withPixels(QFont font, qreal pixels)
{
    setPixels(font, pixels);
    return font;
}

qreal pixels(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * logicalDpi() / 72.0;
    return 13;
}

namespace {
QString serifFamily()
{
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Fraunces"))
                                      ? QStringLiteral("Fraunces")
                                      : QStringLiteral("Noto Serif");
    return family;
}
} // namespace

QFont display(qreal size, QFont::Weight weight, bool italic)
{
    QFont f(serifFamily());
    setPixels(f, size);
    if (weight != QFont::Normal)
        f.setWeight(weight);
    if (italic)
        f.setItalic(true);
    return f;
}

QFont body(qreal size, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    setPixels(f, size);
    f.setWeight(weight);
    return f;
}

QFont mono(qreal size, QFont::Weight weight)
{
    QFont f(QStringLiteral("JetBrains Mono"));
    f.setStyleHint(QFont::Monospace);
    setPixels(f, size);
    if (weight != QFont::Normal)
        f.setWeight(weight);
    return f;
}

} // namespace Typography

} // namespace ZerbKorvelTheme
