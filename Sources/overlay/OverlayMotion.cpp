/*
 * Computes each animation value from the time passed in, keeping nothing between calls, so any
 * instant can be drawn again or out of order. Only the clock function reads the system time; the
 * other functions work from their arguments alone. Both level-driven amplitudes first clean the
 * level, then blend a loud and a quiet range by it. The slide and fade curves share one Bézier
 * solver.
 */
#include "overlay/OverlayMotion.h"

#include "ui/ZerbKorvelTheme.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace OverlayMotion {

namespace {
constexpr double kReferenceDateUnixSeconds = 978307200.0;

double silenceForBadLevel(float level)
{
    // max() with a NaN first would keep the NaN.
    return std::isnan(level) ? 0.0 : std::max(double(level), 0.0);
}
} // namespace

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

double micPulse(double t)
{
    return 0.5 + 0.5 * std::sin(2 * M_PI * t / 2.4);
}

double micScale(double t, double k)
{
    return 1 + k * micPulse(t);
}

Ripple stopRipple(double t)
{
    // At t = 2.4 the remainder is 0.8, so q is 0.5, giving scale 1.225 and opacity 0.225.
    double q = std::fmod(t, 1.6) / 1.6;
    if (q < 0) // only before the reference date; keeps the ring within its cycle
        q += 1;
    return {1 + 0.45 * q, 0.45 * std::max(0.0, 1 - q)};
}

QList<double> waveformWeights(int barCount)
{
    QList<double> weights;
    if (barCount <= 0)
        return weights;
    // Five bars give c = 2 and weights 0.45, 0.725, 1, 0.725, 0.45. With a single bar c is 0, and
    // the max() below avoids dividing by zero.
    const int c = (barCount - 1) / 2;
    for (int i = 0; i < barCount; ++i)
        weights.append(1 - (double(std::abs(i - c)) / double(std::max(c, 1))) * 0.55);
    return weights;
}

double waveformAmplitude(float audioLevel, double weight, int index, double t)
{
    const double level = silenceForBadLevel(audioLevel);
    const double e = std::min(level * weight, 1.0);
    const double w = 0.22 * (0.5 + 0.5 * std::sin(6.2 * t - 0.55 * index));
    // Silence still moves between 0.08 and 0.168, while e = 1 swings between 0.7 and 0.92.
    return std::min(e * (0.7 + w) + (1 - e) * (0.08 + 0.4 * w), 1.0);
}

double dotPulse(int index, double t)
{
    const double x = 1.6 * t - 0.22 * index;
    // A negative x needs no correction, because the sine repeats over whole cycles of f.
    const double f = std::fmod(x, 1.3) / 1.3;
    const double v = 0.5 + 0.5 * std::sin(2 * M_PI * f - M_PI / 2);
    return std::max(0.0, v);
}

QList<double> meterWeights()
{
    return {0.35, 0.55, 0.75, 0.9, 1.0, 0.9, 0.75, 0.55, 0.35};
}

double meterAmplitude(float audioLevel, int index, std::optional<double> t)
{
    const QList<double> weights = meterWeights();
    if (index < 0 || index >= weights.size())
        return 0;
    const double level = silenceForBadLevel(audioLevel);
    const double e = std::min(level * weights[index], 1.0);
    if (!t)
        return e;
    // The 0.78 step per index shifts neighbouring bars out of phase, so the pulse travels across
    // the meter.
    const double w = 0.2 * (0.5 + 0.5 * std::sin(6.2 * *t - 0.78 * index));
    return std::min(e * (0.74 + w) + (1 - e) * (0.04 + w), 1.0);
}

double cubicBezier(double x1, double y1, double x2, double y2, double fraction)
{
    if (fraction <= 0)
        return 0;
    if (fraction >= 1)
        return 1;
    const auto coord = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // x(s) rises monotonically for control points inside the unit square: bisect for s.
    double lo = 0, hi = 1, s = fraction;
    // Sixty halvings shrink the interval to 2^-60, with a fixed cost per call.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (coord(x1, x2, s) < fraction)
            lo = s;
        else
            hi = s;
    }
    return coord(y1, y2, s);
}

double slideInProgress(double fraction)
{
    return cubicBezier(0.2, 0.9, 0.3, 1.0, fraction);
}

double fadeOutProgress(double fraction)
{
    return cubicBezier(0.42, 0.0, 1.0, 1.0, fraction);
}

double springLevel(double from, double to, double elapsed, double response, double dampingFraction)
{
    // Wall-clock time can step backwards, so a negative elapsed time holds the starting level.
    if (elapsed <= 0)
        return from;
    return from + (to - from) * ZerbKorvelTheme::Motion::springProgress(elapsed, response, dampingFraction);
}

} // namespace OverlayMotion
