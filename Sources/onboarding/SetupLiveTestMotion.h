#pragma once

#include <QtGlobal>

// How a change on the live test step moves: at once, along a damped spring, or ease-in-out
// over a fixed time. A motion has an end: progress() is exactly 1 from durationMs() on, so
// an animation that follows it stops there and nothing keeps running at rest.
class SetupLiveTestMotion {
public:
    static SetupLiveTestMotion immediate();
    // A spring with that response (seconds, the period of the undamped spring) and damping
    // fraction, settled once it stays within a thousandth of its end.
    static SetupLiveTestMotion spring(qreal response, qreal dampingFraction);
    static SetupLiveTestMotion easeInOut(qreal seconds);
    // The platform's default animation, for changes nobody named a motion for.
    static SetupLiveTestMotion standard() { return easeInOut(0.25); }

    bool isImmediate() const { return m_kind == Kind::immediate; }
    bool isSpring() const { return m_kind == Kind::spring; }
    qreal response() const { return m_response; }
    qreal dampingFraction() const { return m_damping; }
    int durationMs() const;
    // Progress at `seconds` after the start: 0 at the start, exactly 1 from the end on. A
    // spring's may pass 1 on the way.
    qreal progress(qreal seconds) const;

    bool operator==(const SetupLiveTestMotion&) const = default;

    // A damped spring's displacement from its rest point and its velocity, `seconds`
    // after it was let go with `offset` and `velocity` (per second). At or above critical
    // damping it moves as a critically damped spring.
    struct SpringState {
        qreal offset = 0;
        qreal velocity = 0;
    };
    static SpringState springState(qreal response, qreal dampingFraction, SpringState start, qreal seconds);
    // How long until that spring stays within `tolerance` of rest (in offset, and in
    // velocity over the natural frequency); at most ten seconds.
    static qreal springSettleSeconds(qreal response, qreal dampingFraction, SpringState start, qreal tolerance);

private:
    enum class Kind { immediate, spring, easeInOut };
    Kind m_kind = Kind::immediate;
    qreal m_response = 0;
    qreal m_damping = 0;
    qreal m_seconds = 0;
};
