/*
 * Works out how far a change has moved at a given time and when it is at rest. spring() asks
 * springSettleSeconds() for its length once, durationMs() rounds that up, and progress() returns
 * exactly 1 from that millisecond on. springState() computes offset and velocity of the same kind
 * of spring in closed form.
 */
#include "onboarding/SetupLiveTestMotion.h"

#include "ui/ZerbKorvelTheme.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kSettleTolerance = 0.001;
constexpr qreal kLongestSettle = 10.0;

qreal naturalFrequency(qreal response)
{
    // The floor keeps a zero response from dividing by zero; a response of 0.4 s gives about 15.7
    // radians per second.
    return 2 * M_PI / std::max<qreal>(response, 1e-3);
}
} // namespace

SetupLiveTestMotion SetupLiveTestMotion::immediate()
{
    return {};
}

SetupLiveTestMotion SetupLiveTestMotion::spring(qreal response, qreal dampingFraction)
{
    SetupLiveTestMotion motion;
    motion.m_kind = Kind::spring;
    motion.m_response = response;
    motion.m_damping = dampingFraction;
    // Seen from its end, the spring starts one unit short and at rest. spring(0.4, 0.8) settles
    // after about 0.617 s, so durationMs() gives 618.
    motion.m_seconds = springSettleSeconds(response, dampingFraction, {-1, 0}, kSettleTolerance);
    return motion;
}

SetupLiveTestMotion SetupLiveTestMotion::easeInOut(qreal seconds)
{
    SetupLiveTestMotion motion;
    motion.m_kind = Kind::easeInOut;
    motion.m_seconds = std::max<qreal>(seconds, 0);
    return motion;
}

int SetupLiveTestMotion::durationMs() const
{
    return int(std::ceil(m_seconds * 1000));
}

qreal SetupLiveTestMotion::progress(qreal seconds) const
{
    // Compared with the rounded-up length. A zero-length motion ends here or at the next test, so
    // the division at the end has m_seconds above zero.
    if (m_kind == Kind::immediate || seconds * 1000 >= durationMs())
        return 1;
    if (seconds <= 0)
        return 0;
    if (m_kind == Kind::spring)
        return ZerbKorvelTheme::Motion::springProgress(seconds, m_response, m_damping);
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(seconds / m_seconds);
}

SetupLiveTestMotion::SpringState SetupLiveTestMotion::springState(qreal response, qreal dampingFraction,
                                                                  SpringState start, qreal seconds)
{
    const qreal omega = naturalFrequency(response);
    const qreal x0 = start.offset;
    const qreal v0 = start.velocity;
    const qreal t = std::max<qreal>(seconds, 0);
    // From 1 on, the damped frequency below would be zero or not a number, so the critically
    // damped form is used.
    if (dampingFraction >= 1) {
        const qreal b = v0 + omega * x0;
        const qreal decay = std::exp(-omega * t);
        return {(x0 + b * t) * decay, (v0 - omega * b * t) * decay};
    }
    const qreal a = dampingFraction * omega;
    const qreal omegaD = omega * std::sqrt(1 - dampingFraction * dampingFraction);
    const qreal b = (v0 + a * x0) / omegaD;
    const qreal decay = std::exp(-a * t);
    const qreal c = std::cos(omegaD * t);
    const qreal s = std::sin(omegaD * t);
    return {decay * (x0 * c + b * s), decay * (v0 * c - (a * v0 + omega * omega * x0) / omegaD * s)};
}

qreal SetupLiveTestMotion::springSettleSeconds(qreal response, qreal dampingFraction, SpringState start,
                                               qreal tolerance)
{
    const qreal omega = naturalFrequency(response);
    const qreal x0 = std::abs(start.offset);
    const qreal v0 = std::abs(start.velocity);
    tolerance = std::max<qreal>(tolerance, 1e-9);
    if (dampingFraction >= 1) {
        // Envelopes of (x0 + b t) e^(-omega t) and its velocity, searched millisecond by millisecond.
        const qreal b = std::abs(start.velocity + omega * start.offset);
        for (qreal t = 0; t < kLongestSettle; t += 0.001) {
            const qreal decay = std::exp(-omega * t);
            if ((x0 + b * t) * decay <= tolerance && (v0 + omega * b * t) * decay / omega <= tolerance)
                return t;
        }
        return kLongestSettle;
    }
    // The swing crosses zero on its way, so its decaying envelope is measured instead: for
    // response 0.4 and damping 0.8 from {-1, 0}, the bound is 2.33, a is 12.57, and ln(2333) /
    // 12.57 gives 0.617 s.
    const qreal a = dampingFraction * omega;
    const qreal omegaD = omega * std::sqrt(1 - dampingFraction * dampingFraction);
    const qreal offsetBound = x0 + std::abs(start.velocity + a * start.offset) / omegaD;
    const qreal velocityBound = (v0 + std::abs(a * start.velocity + omega * omega * start.offset) / omegaD) / omega;
    const qreal bound = std::max(offsetBound, velocityBound);
    if (bound <= tolerance)
        return 0;
    // With no damping a is 0, the quotient is infinite and the cap applies.
    return std::min(kLongestSettle, std::log(bound / tolerance) / a);
}
