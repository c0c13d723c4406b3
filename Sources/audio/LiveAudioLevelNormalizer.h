#pragma once

// Turns the loudness of each captured buffer into the 0...1 level the overlay shows: it
// follows the noise floor and the loud peaks of the current recording in dB, maps each
// buffer into the span between them, gates near-floor noise to 0, keeps audible speech
// visibly above 0 and smooths with a fast rise and a slow fall. Not thread-safe; the
// recorder keeps it under a lock.
class LiveAudioLevelNormalizer {
public:
    static constexpr float minimumRMS = 0.00001f;
    static constexpr float minSpanDB = 18;
    static constexpr float peakHeadroomDB = 8;
    static constexpr float speechGateMarginDB = 3;
    static constexpr float minimumVisibleActiveLevel = 0.12f;
    static constexpr float noiseGateNormalizedThreshold = 0.06f;
    static constexpr float floorRiseWindowDB = 4;
    static constexpr float floorFallBlend = 0.12f;
    static constexpr float floorRiseBlend = 0.02f;
    static constexpr float peakAttackBlend = 0.55f;
    static constexpr float peakReleaseBlend = 0.04f;
    static constexpr float displayAttackBlend = 0.45f;
    static constexpr float displayReleaseBlend = 0.12f;

    void reset();
    // Updates the state with one buffer's linear RMS (1.0 = full scale) and returns the
    // new display level.
    float normalizedLevel(float rms);

    float noiseFloorDB() const { return m_noiseFloorDB; }
    float peakCeilingDB() const { return m_peakCeilingDB; }
    float displayLevel() const { return m_displayLevel; }

private:
    void updateNoiseFloor(float db);
    void updatePeakCeiling(float db);
    static float clamp(float x);
    static float mix(float a, float b, float t);

    float m_noiseFloorDB = -55;
    float m_peakCeilingDB = -37;
    float m_displayLevel = 0;
};
