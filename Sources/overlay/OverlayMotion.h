#pragma once

#include <QList>

#include <optional>

// The overlay's animations as pure functions of the time t, in seconds since
// 2001-01-01 00:00:00 UTC. Views compute each frame from these and keep no animation
// values, so controls shown at the same time stay in step across phase changes.
namespace OverlayMotion {

// Now, on that clock.
double now();

// Breathing of the mic dot and disc: 0...1 over a 2.4 s sine.
double micPulse(double t);
// Their scale: 1 + k × pulse (k 0.05 for the dot, 0.06 for the disc).
double micScale(double t, double k);
inline constexpr double micDotScaleAmount = 0.05;
inline constexpr double micDiscScaleAmount = 0.06;

// The stop button's ripple ring, restarting every 1.6 s.
struct Ripple {
    double scale = 1;
    double opacity = 0.45;
};
Ripple stopRipple(double t);

// Live waveform: the weight of each bar (highest at the centre bar), and a bar's
// amplitude 0...1 for a level and a time. A negative or NaN level counts as silence.
QList<double> waveformWeights(int barCount);
double waveformAmplitude(float audioLevel, double weight, int index, double t);
// A bar's height for an amplitude: 3 pt at rest up to maxHeight.
inline double waveformBarHeight(double amplitude, double maxHeight)
{
    return 3 + (maxHeight - 3) * amplitude;
}

// Processing dots: each dot's swell 0...1, 0.8125 s per cycle, one dot after the other.
double dotPulse(int index, double t);
inline double dotOpacity(double pulse)
{
    return 0.35 + 0.65 * pulse;
}
inline double dotScale(double pulse)
{
    return 0.75 + 0.45 * pulse;
}

// The nine-bar level meter: fixed weights, and a bar's amplitude without (still meter)
// or with a time (pulsing meter).
inline constexpr int meterBarCount = 9;
QList<double> meterWeights();
double meterAmplitude(float audioLevel, int index, std::optional<double> t);
inline double meterBarHeight(double amplitude)
{
    return amplitude * 20 + 4 < 3 ? 3 : amplitude * 20 + 4;
}

// A cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1): the progress at
// a fraction of the duration.
double cubicBezier(double x1, double y1, double x2, double y2, double fraction);
// The panel's slide-in (0.32 s) and fade-out (0.18 s, ease-in) curves.
inline constexpr int slideInMs = 320;
inline constexpr int fadeOutMs = 180;
double slideInProgress(double fraction);
double fadeOutProgress(double fraction);

// The level a spring bound to a level shows `elapsed` seconds after the level moved
// from `from` to `to`.
double springLevel(double from, double to, double elapsed, double response, double dampingFraction);

} // namespace OverlayMotion
