/*
 * Keeps a floor, a ceiling and a display level, moving each by a fraction of the remaining
 * distance per buffer, so their speed depends on how often buffers come. The floor is updated
 * first against the old ceiling, then the ceiling against the new floor, which holds them at least
 * minSpanDB apart.
 */
#include "audio/LiveAudioLevelNormalizer.h"

#include <algorithm>
#include <cmath>

void LiveAudioLevelNormalizer::reset()
{
    m_noiseFloorDB = -55;
    m_peakCeilingDB = -37;
    m_displayLevel = 0;
}

float LiveAudioLevelNormalizer::normalizedLevel(float rms)
{
    // The lower bound keeps zero out of the logarithm; silence becomes -100 dB.
    const float db = 20.0f * std::log10(std::max(rms, minimumRMS));
    updateNoiseFloor(db);
    updatePeakCeiling(db);

    const float span = std::max(m_peakCeilingDB + peakHeadroomDB - m_noiseFloorDB, minSpanDB + peakHeadroomDB);
    const float normalized = clamp((db - m_noiseFloorDB) / span);

    float target;
    // With a floor of -55 and a span of 26, -54 dB maps to 0.04 and is gated to 0, -53 dB keeps
    // its 0.08, and -52 dB maps to 0.115 and is lifted to 0.12.
    if (normalized < noiseGateNormalizedThreshold && db <= m_noiseFloorDB + speechGateMarginDB)
        target = 0;
    else if (db >= m_noiseFloorDB + speechGateMarginDB)
        target = std::max(normalized, minimumVisibleActiveLevel);
    else
        target = normalized;

    const float blend = target > m_displayLevel ? displayAttackBlend : displayReleaseBlend;
    m_displayLevel = mix(m_displayLevel, target, blend);
    return m_displayLevel;
}

void LiveAudioLevelNormalizer::updateNoiseFloor(float db)
{
    // Against the ceiling as it was before this buffer.
    const float candidate = std::min(db, m_peakCeilingDB - minSpanDB);
    // A candidate above the rise window leaves the floor alone, so loud sound does not pull it up.
    if (candidate <= m_noiseFloorDB)
        m_noiseFloorDB = mix(m_noiseFloorDB, candidate, floorFallBlend);
    else if (candidate <= m_noiseFloorDB + floorRiseWindowDB)
        m_noiseFloorDB = mix(m_noiseFloorDB, candidate, floorRiseBlend);
}

void LiveAudioLevelNormalizer::updatePeakCeiling(float db)
{
    const float lowest = m_noiseFloorDB + minSpanDB;
    if (db >= m_peakCeilingDB)
        m_peakCeilingDB = mix(m_peakCeilingDB, db, peakAttackBlend);
    else
        m_peakCeilingDB = mix(m_peakCeilingDB, std::max(db, lowest), peakReleaseBlend);
    m_peakCeilingDB = std::max(m_peakCeilingDB, lowest);
}

float LiveAudioLevelNormalizer::clamp(float x)
{
    return std::min(1.0f, std::max(0.0f, x));
}

float LiveAudioLevelNormalizer::mix(float a, float b, float t)
{
    return a + (b - a) * t;
}
