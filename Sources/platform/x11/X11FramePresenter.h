#pragma once

#include "platform/FramePresenter.h"

#include <cstdint>

// Frames uploaded with one PutImage request each, into the X window of the widget's
// top-level window, on the connection Qt draws with: they land in order with its own
// drawing. Only for windows of the screen's own 24-bit true-colour visual, at a whole
// pixel ratio, where the frame's rectangle is visible in full.
class X11FramePresenter : public FramePresenter {
public:
    X11FramePresenter();
    ~X11FramePresenter() override;
    bool present(QWidget& widget, const QImage& frame, const QPoint& at) override;
    void flush() override;

private:
    bool m_usable = false;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
    uint32_t m_maxRequestBytes = 0;
    bool m_unsent = false;
};
