/*
 * Static accessors into the private state of the overlay's view and manager, so that tests can
 * hold the view's clock still and run the panel's slide and fade to their ends without waiting.
 * Pointers are read from the manager on each call and may be null, so fetch the panel again after
 * showing or dismissing.
 */
#pragma once

#include "overlay/GlassOverlayView.h"
#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayManager.h"

#include <QTimer>
#include <QVariantAnimation>

class GlassOverlayViewTestAccess {
public:
    // Draws every frame at this instant, and stops the redraw timer.
    static void freezeTime(GlassOverlayView& view, double t)
    {
        // updateTimer() takes no argument and works from the view's own state, so the time must be
        // set first.
        view.m_fixedTime = t;
        view.updateTimer();
    }
    static const QTimer& timer(const GlassOverlayView& view) { return *view.m_timer; }
    static std::optional<QRectF> stopButtonRect(const GlassOverlayView& view)
    {
        return view.stopButtonRect(view.currentLook());
    }
    static bool isFadingBetweenPhases(const GlassOverlayView& view) { return view.m_outgoing.has_value(); }
};

class RecordingOverlayManagerTestAccess {
public:
    static OverlayPanel* panel(const RecordingOverlayManager& m) { return m.m_panel.data(); }
    static bool isSliding(const RecordingOverlayManager& m)
    {
        return m.m_slide && m.m_slide->state() == QAbstractAnimation::Running;
    }
    static bool isFading(const RecordingOverlayManager& m)
    {
        return m.m_fade && m.m_fade->state() == QAbstractAnimation::Running;
    }
    // Runs an animation to its end at once, as if its time had passed.
    static void finishSlide(RecordingOverlayManager& m) { finish(m.m_slide.data()); }
    static void finishFade(RecordingOverlayManager& m) { finish(m.m_fade.data()); }

private:
    static void finish(QVariantAnimation* animation)
    {
        // A null or stopped animation is left alone. Setting a running one to its full duration
        // applies the end value and stops it within this call.
        if (animation && animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
};
