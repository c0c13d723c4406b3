// The overlay's animation functions and bar weights, checked against worked values.
#include "overlay/OverlayMotion.h"
#include "overlay/OverlayPhase.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace OverlayMotion;

TEST(OverlayWaveformWeights, ByBarCount)
{
    struct Row {
        int count;
        QList<double> weights;
    };
    const Row rows[] = {
        {12, {0.45, 0.56, 0.67, 0.78, 0.89, 1.0, 0.89, 0.78, 0.67, 0.56, 0.45, 0.34}},
        {9, {0.45, 0.5875, 0.725, 0.8625, 1.0, 0.8625, 0.725, 0.5875, 0.45}},
        {2, {1.0, 0.45}},
        {1, {1.0}},
        {0, {}},
        {-3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        const QList<double> weights = waveformWeights(row.count);
        ASSERT_EQ(weights.size(), row.weights.size());
        for (qsizetype i = 0; i < weights.size(); ++i)
            EXPECT_NEAR(weights[i], row.weights[i], 1e-9) << "bar " << i;
    }
}

TEST(OverlayWaveformAmplitude, RestWobbleCapsAndBadLevels)
{
    // At t = 0 the wobble of bar 0 is 0.11: silence gives 0.08 + 0.044, full 0.7 + 0.11.
    EXPECT_NEAR(waveformAmplitude(0, 1, 0, 0), 0.124, 1e-9);
    EXPECT_NEAR(waveformAmplitude(1, 1, 0, 0), 0.81, 1e-9);
    // A level below zero or not a number is silence; far above one it is capped.
    for (const float bad : {-0.7f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_DOUBLE_EQ(waveformAmplitude(bad, 1, 3, 12.3), waveformAmplitude(0, 1, 3, 12.3));
    EXPECT_DOUBLE_EQ(waveformAmplitude(40, 0.45, 3, 12.3), waveformAmplitude(1, 1, 3, 12.3));

    double silentLow = 1, silentHigh = 0, fullLow = 1, fullHigh = 0;
    for (int step = 0; step < 400; ++step) {
        const double t = 1000 + step * 0.01;
        for (int i = 0; i < 12; ++i) {
            const double silent = waveformAmplitude(0, 1, i, t);
            const double full = waveformAmplitude(1, 1, i, t);
            silentLow = std::min(silentLow, silent);
            silentHigh = std::max(silentHigh, silent);
            fullLow = std::min(fullLow, full);
            fullHigh = std::max(fullHigh, full);
        }
    }
    EXPECT_NEAR(silentLow, 0.08, 1e-3);
    EXPECT_NEAR(silentHigh, 0.168, 1e-3);
    EXPECT_NEAR(fullLow, 0.7, 1e-3);
    EXPECT_NEAR(fullHigh, 0.92, 1e-3);
    // 28-pt bars rest between 5 and 7.2 pt.
    EXPECT_NEAR(waveformBarHeight(0.08, 28), 5, 1e-9);
    EXPECT_NEAR(waveformBarHeight(0.168, 28), 7.2, 1e-9);
    // Each bar trails its left neighbour by 0.55 rad.
    EXPECT_NEAR(waveformAmplitude(0, 1, 1, 0.55 / 6.2), waveformAmplitude(0, 1, 0, 0), 1e-9);
}

TEST(OverlayProcessingDots, PulseCycle)
{
    // Start of a cycle: smallest and faintest; mid-cycle (x = 0.65): full.
    EXPECT_NEAR(dotPulse(0, 0), 0, 1e-12);
    EXPECT_NEAR(dotOpacity(dotPulse(0, 0)), 0.35, 1e-12);
    EXPECT_NEAR(dotScale(dotPulse(0, 0)), 0.75, 1e-12);
    EXPECT_NEAR(dotPulse(0, 0.40625), 1, 1e-12);
    EXPECT_NEAR(dotOpacity(1), 1, 1e-12);
    EXPECT_NEAR(dotScale(1), 1.2, 1e-12);
    // One cycle lasts 0.8125 s; each dot runs 0.1375 s behind its left neighbour.
    EXPECT_NEAR(dotPulse(0, 1000.1), dotPulse(0, 1000.1 + 0.8125), 1e-9);
    EXPECT_NEAR(dotPulse(1, 1000.1 + 0.1375), dotPulse(0, 1000.1), 1e-9);
    // Never two at their peak together.
    for (int step = 0; step < 2000; ++step) {
        const double t = 5000 + step * 0.0005;
        int peaking = 0;
        for (int i = 0; i < 3; ++i)
            peaking += dotPulse(i, t) > 0.99 ? 1 : 0;
        ASSERT_LE(peaking, 1) << t;
    }
}

TEST(OverlayControlsMotion, MicPulseAndStopRipple)
{
    const double cycleStart = 2.4 * 300000; // a whole multiple of the period
    EXPECT_NEAR(micPulse(cycleStart), 0.5, 1e-6);
    EXPECT_NEAR(micScale(cycleStart + 0.6, micDotScaleAmount), 1.05, 1e-6);
    EXPECT_NEAR(micScale(cycleStart + 0.6, micDiscScaleAmount), 1.06, 1e-6);
    EXPECT_NEAR(micScale(cycleStart + 1.8, micDotScaleAmount), 1.0, 1e-6);
    EXPECT_NEAR(micScale(cycleStart + 1.8, micDiscScaleAmount), 1.0, 1e-6);

    const double rippleStart = 1.6 * 400000;
    // Just past the start (a multiple of 1.6 is not exact in binary floating point).
    const Ripple start = stopRipple(rippleStart + 1e-3);
    EXPECT_NEAR(start.scale, 1, 2e-3);
    EXPECT_NEAR(start.opacity, 0.45, 2e-3);
    const Ripple end = stopRipple(rippleStart + 1.6 - 1e-3);
    EXPECT_NEAR(end.scale, 1.45, 1e-3);
    EXPECT_NEAR(end.opacity, 0, 1e-3);
    const Ripple half = stopRipple(rippleStart + 0.8);
    EXPECT_NEAR(half.scale, 1.225, 1e-6);
    EXPECT_NEAR(half.opacity, 0.225, 1e-6);
    EXPECT_NEAR(stopRipple(0).scale, 1, 1e-12);
}

TEST(OverlayLevelMeter, StillAndPulsing)
{
    const double full[] = {11, 15, 19, 22, 24, 22, 19, 15, 11};
    for (int i = 0; i < meterBarCount; ++i) {
        EXPECT_NEAR(meterBarHeight(meterAmplitude(1, i, std::nullopt)), full[i], 1e-9) << i;
        EXPECT_NEAR(meterBarHeight(meterAmplitude(0, i, std::nullopt)), 4, 1e-9) << i;
        EXPECT_NEAR(meterBarHeight(meterAmplitude(-2, i, std::nullopt)), 4, 1e-9) << i;
    }
    double low = 100, high = 0;
    for (int step = 0; step < 400; ++step) {
        for (int i = 0; i < meterBarCount; ++i) {
            const double h = meterBarHeight(meterAmplitude(0, i, 300 + step * 0.01));
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    EXPECT_NEAR(low, 4.8, 1e-2);
    EXPECT_NEAR(high, 8.8, 1e-2);
    EXPECT_EQ(meterAmplitude(1, 9, std::nullopt), 0) << "no tenth bar";
}

TEST(OverlayPanelCurves, SlideInAndFadeOut)
{
    // Points on each curve at its parameter 0.5, worked out from the control points.
    EXPECT_NEAR(slideInProgress(0.3125), 0.8375, 1e-6);
    EXPECT_NEAR(fadeOutProgress(0.6575), 0.5, 1e-6);
    for (const auto curve : {&slideInProgress, &fadeOutProgress}) {
        EXPECT_EQ(curve(0), 0);
        EXPECT_EQ(curve(1), 1);
        EXPECT_EQ(curve(-1), 0);
        EXPECT_EQ(curve(2), 1);
        double last = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = curve(i / 100.0);
            EXPECT_GE(v, last);
            last = v;
        }
    }
    // The slide decelerates (most of the way early), the fade accelerates.
    EXPECT_GT(slideInProgress(0.5), 0.85);
    EXPECT_LT(fadeOutProgress(0.5), 0.35);
}

TEST(OverlayPhaseType, EqualityAndHash)
{
    const OverlayPhase all[] = {OverlayPhase::initializing, OverlayPhase::recording, OverlayPhase::transcribing,
                                OverlayPhase::feedback, OverlayPhase::updateAvailable};
    QSet<OverlayPhase> qset;
    std::unordered_set<OverlayPhase> stdset;
    for (const OverlayPhase p : all) {
        qset.insert(p);
        qset.insert(p);
        stdset.insert(p);
        EXPECT_EQ(qHash(p), qHash(OverlayPhase(int(p))));
    }
    EXPECT_EQ(qset.size(), 5);
    EXPECT_EQ(stdset.size(), 5u);
    EXPECT_NE(OverlayPhase::recording, OverlayPhase::transcribing);
}
