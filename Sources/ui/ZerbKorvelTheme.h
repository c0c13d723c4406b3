#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QGradient>
#include <QPalette>
#include <QPointF>
#include <QRectF>

// The shared visual vocabulary: a warm paper-and-ink palette with a terracotta brand
// colour, brand gradients, radii, spacing, two animation curves and the font factories.
// Every token is a constant; views paint with these.
namespace ZerbKorvelTheme {

// Base colours.
QColor paper();
QColor paper2();
QColor paper3();
QColor surfaceTop();
QColor surfaceBot();
QColor ink();
QColor ink2();
QColor warm();
QColor muted();
QColor hair();
QColor terracotta();
QColor terracottaDeep();
QColor terracottaSoft();
QColor moss();
QColor gold();

// Derived and alias colours.
QColor grad1();
QColor grad2();
QColor grad3();
QColor grad4();
QColor grad5();
QColor accent();
QColor accentSoft();
QColor accentHover();
QColor coral();
QColor coralSoft();
QColor recording();
QColor warning();
QColor success();
QColor cream();
QColor cream2();
QColor cream3();
QColor inkDark();
QColor surface();
QColor surfaceElevated();
QColor border();
QColor hairline();
// The ring around the control that has the keyboard focus.
QColor focusRing();

// The light palette every window uses whatever the desktop theme is. Its Disabled group has
// colours of its own, so a disabled control looks disabled.
QPalette lightPalette();

// A colour with its opacity multiplied by `opacity`.
QColor withOpacity(const QColor& color, qreal opacity);
// How far a control that cannot be pressed fades, as a whole.
constexpr qreal disabledOpacity = 0.4;

// Gradients over a rectangle (top leading to bottom trailing, top to bottom, leading to
// trailing), and the radial aura centred in it.
QLinearGradient brandGradient(const QRectF& rect);
QLinearGradient brandGradientVertical(const QRectF& rect);
QLinearGradient brandGradientHorizontal(const QRectF& rect);
QRadialGradient brandAura(const QPointF& centre);

namespace Radius {
constexpr qreal chip = 6;
constexpr qreal control = 8;
constexpr qreal card = 12;
constexpr qreal sheet = 18;
} // namespace Radius

namespace Spacing {
constexpr qreal xs = 4;
constexpr qreal s = 8;
constexpr qreal m = 12;
constexpr qreal l = 16;
constexpr qreal xl = 24;
constexpr qreal xxl = 32;
} // namespace Spacing

// An animation: its easing curve and how long it runs.
struct Animation {
    QEasingCurve curve;
    int durationMs = 0;
};

namespace Motion {
// Spring with response 0.28 s and damping fraction 0.78.
Animation snap();
// Ease-in-out over 0.2 s.
Animation smooth();
// The damped spring's progress at time t (seconds) for a response and damping fraction;
// starts at 0 and settles at 1.
qreal springProgress(qreal t, qreal response, qreal dampingFraction);
} // namespace Motion

namespace Typography {
// The design's type sizes are pixels at scale 1: a point size on X11 at 96 dpi would draw
// every font 4/3 larger than the boxes around it. Sizes become whole pixel sizes (a half
// rounds down).
void setPixels(QFont& font, qreal pixels);
QFont withPixels(QFont font, qreal pixels);
// The size a font draws at, in pixels, whichever way it was set.
qreal pixels(const QFont& font);

// "Fraunces" at a fixed size (Noto Serif where Fraunces is not installed).
QFont display(qreal size, QFont::Weight weight = QFont::Normal, bool italic = false);
// The system font.
QFont body(qreal size = 14, QFont::Weight weight = QFont::Normal);
// "JetBrains Mono" at a fixed size.
QFont mono(qreal size = 11, QFont::Weight weight = QFont::Medium);
} // namespace Typography

} // namespace ZerbKorvelTheme
