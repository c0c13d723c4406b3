#pragma once

#include "app/AppState.h"
#include "overlay/RecordingOverlayManager.h"

#include <QCoreApplication>
#include <QEvent>

// The overlay manager queues every effect to the main loop; this delivers the queued
// ones (and only those) before a test looks at the overlay.
inline RecordingOverlayManager& overlay(AppState& s)
{
    QCoreApplication::sendPostedEvents(&s.overlayManager(), QEvent::MetaCall);
    return s.overlayManager();
}
