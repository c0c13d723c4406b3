#pragma once

#include "platform/OverlayDesktop.h"

// A scripted desktop for the overlay: set the fields; the calls are counted.
class FakeOverlayDesktop : public OverlayDesktop {
public:
    bool compositing = false;
    std::optional<QRect> activeFrame;
    int compositingReads = 0;

    bool isCompositing() override
    {
        ++compositingReads;
        return compositing;
    }
    std::optional<QRect> activeWindowFrame() override { return activeFrame; }
};
