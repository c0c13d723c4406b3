/*
 * Stateless rules that the overlay manager consults each time it shows or refreshes its panel. The
 * stored preference picks the look and so the size, the size and the chosen screen give the two
 * frames, and the phase with the trigger mode decides about clicks.
 */
#include "overlay/OverlayPlacement.h"

namespace OverlayPlacement {

bool compactFromStoredValue(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    return true;
}

bool acceptsMouseEvents(OverlayPhase phase, RecordingTriggerMode mode)
{
    return (phase == OverlayPhase::recording && mode == RecordingTriggerMode::toggle) ||
           phase == OverlayPhase::updateAvailable;
}

Frames frames(const QRectF& screen, const QRectF& available, const QSizeF& size)
{
    constexpr double gap = 8;
    const double x = screen.center().x() - size.width() / 2;
    const double topInset = available.top() - screen.top();
    const double bottomInset = screen.bottom() - available.bottom();
    // On a 1080 px high screen with a 40 px bottom panel, a 100 px high overlay ends at y = 1080 -
    // 100 - 40 - 8 = 932 and starts at 1088.
    if (bottomInset > 0 && topInset <= 0) {
        // The tray sits in a bottom panel: the overlay rises from below.
        const double y = screen.bottom() - size.height() - bottomInset - gap;
        return {QRectF(x, y, size.width(), size.height()),
                QRectF(x, screen.bottom() + gap, size.width(), size.height())};
    }
    const double y = screen.top() + topInset + gap;
    return {QRectF(x, y, size.width(), size.height()),
            QRectF(x, screen.top() - gap - size.height(), size.width(), size.height())};
}

int screenOfWindow(const QList<QRect>& screens, const QRect& windowFrame)
{
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect shared = screens.at(i).intersected(windowFrame);
        const qint64 area = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        // Strictly greater, so an overlap of zero area leaves -1 in place.
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

} // namespace OverlayPlacement
