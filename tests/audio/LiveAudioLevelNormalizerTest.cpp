#include "audio/LiveAudioLevelNormalizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float rmsForDB(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

struct FirstBufferCase {
    const char* name;
    float rms;
    float floorDB;
    float ceilingDB;
    float level;
};

class FirstBufferTest : public ::testing::TestWithParam<FirstBufferCase> {};

// One buffer from the reset state.
TEST_P(FirstBufferTest, GivesLevelFloorAndCeiling)
{
    const FirstBufferCase& c = GetParam();
    LiveAudioLevelNormalizer n;
    EXPECT_NEAR(n.normalizedLevel(c.rms), c.level, 0.001f);
    EXPECT_NEAR(n.noiseFloorDB(), c.floorDB, 0.001f);
    EXPECT_NEAR(n.peakCeilingDB(), c.ceilingDB, 0.001f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstBufferTest,
                         ::testing::Values(
                             // -20 dB: far above the floor; the ceiling jumps 55 % of the way up.
                             FirstBufferCase{"loud", 0.1f, -55, -27.65f, 0.4456f},
                             // Exact silence counts as -100 dB: the floor follows down, the level stays 0.
                             FirstBufferCase{"silence", 0.0f, -60.4f, -37.216f, 0},
                             // Quiet speech: normalised 0.175, above the 0.12 minimum.
                             FirstBufferCase{"quietSpeech", 0.003f, -55, -37, 0.0786f},
                             // 1 dB above the floor and normalising below 0.06: gated to 0.
                             FirstBufferCase{"nearFloorGated", rmsForDB(-54), -55, -37, 0},
                             // 2 dB above the floor: not gated, not speech, the normalised value as it is.
                             FirstBufferCase{"belowSpeechMargin", rmsForDB(-53), -55, -37, 2.0f / 26 * 0.45f},
                             // Just over 3 dB above the floor: speech, lifted to the 0.12 minimum.
                             FirstBufferCase{"speechMinimum", rmsForDB(-51.9f), -55, -37, 0.12f * 0.45f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveAudioLevelNormalizerTest, RisesFastAndFallsSlowly)
{
    LiveAudioLevelNormalizer n;
    const float up = n.normalizedLevel(0.1f);
    const float down = n.normalizedLevel(0.0f);
    // Silence targets 0 and blends with the release factor.
    EXPECT_NEAR(down, up * (1 - LiveAudioLevelNormalizer::displayReleaseBlend), 0.0001f);
    EXPECT_GT(down, 0);
}

TEST(LiveAudioLevelNormalizerTest, LoudInputNeverRaisesTheFloor)
{
    LiveAudioLevelNormalizer n;
    for (int i = 0; i < 200; ++i)
        n.normalizedLevel(0.5f);
    EXPECT_LE(n.noiseFloorDB(), -55.0f);
    // The ceiling has followed the loud input up, and the floor kept its distance.
    EXPECT_GT(n.peakCeilingDB(), -7.0f);
    EXPECT_GE(n.peakCeilingDB(), n.noiseFloorDB() + LiveAudioLevelNormalizer::minSpanDB);
}

TEST(LiveAudioLevelNormalizerTest, FloorRisesOnlySlowlyAndOnlyTowardNearbyNoise)
{
    LiveAudioLevelNormalizer n;
    n.normalizedLevel(0.1f);          // lifts the ceiling to -27.65, so the floor has room to rise
    n.normalizedLevel(rmsForDB(-52)); // 3 dB above the floor: within the rise window
    EXPECT_NEAR(n.noiseFloorDB(), -55 + 3 * LiveAudioLevelNormalizer::floorRiseBlend, 0.001f);

    const float before = n.noiseFloorDB();
    n.normalizedLevel(rmsForDB(-40)); // far above the floor: it stays
    EXPECT_EQ(n.noiseFloorDB(), before);
}

TEST(LiveAudioLevelNormalizerTest, ResetRestoresTheStartingState)
{
    LiveAudioLevelNormalizer n;
    n.normalizedLevel(0.3f);
    n.normalizedLevel(0.0f);
    n.reset();
    EXPECT_EQ(n.noiseFloorDB(), -55);
    EXPECT_EQ(n.peakCeilingDB(), -37);
    EXPECT_EQ(n.displayLevel(), 0);
}

} // namespace
