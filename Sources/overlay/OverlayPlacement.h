#pragma once

#include "overlay/OverlayPhase.h"
#include "shortcuts/RecordingTriggerMode.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

// Where the overlay panel goes and when it takes clicks: pure rules, kept apart from the
// window so they can be checked on their own.
namespace OverlayPlacement {

// The preference that picks the compact pill over the card.
inline const QString compactPreferenceKey = QStringLiteral("use_compact_overlay");

// The stored value when it is a bool; compact when the key is absent or holds anything else.
bool compactFromStoredValue(const QVariant& stored);

// The panel takes clicks only for the stop button of a toggle recording and for the
// update pill; otherwise clicks pass through to the window underneath.
bool acceptsMouseEvents(OverlayPhase phase, RecordingTriggerMode mode);

// The panel's frames on a screen (Qt coordinates, y downwards): centred on the screen,
// 8 px inside the edge where the tray's panel takes room (the top unless only the bottom
// is taken), and the frame the slide-in starts from, just beyond that screen edge.
struct Frames {
    QRectF finalFrame;
    QRectF slideStart;
};
Frames frames(const QRectF& screenGeometry, const QRectF& availableGeometry, const QSizeF& size);

// The index of the screen that holds the most of the window's frame (the first of equal
// ones); -1 when the frame lies on none of them.
int screenOfWindow(const QList<QRect>& screens, const QRect& windowFrame);

} // namespace OverlayPlacement
