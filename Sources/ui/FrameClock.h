#pragma once

#include "platform/FramePresenter.h"

#include <QImage>
#include <QObject>
#include <QPoint>

#include <map>

class QTimer;
class QWidget;

// The one timer of the window's animations: their frames coincide, so the window repaints
// once per frame for all of them. It runs while anyone holds it, at the highest rate its
// holders ask for.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static FrameClock& shared();
    void hold(int framesPerSecond);
    void release(int framesPerSecond);
    bool isRunning() const;
    // Milliseconds between frames while it runs.
    int interval() const;
    // Where animations put their frames straight on screen; none: they repaint.
    void setPresenter(FramePresenter* presenter) { m_presenter = presenter; }
    // The windows that showed animations are gone: what the presenter keeps of their
    // frames goes too.
    void forgetFrames()
    {
        if (m_presenter)
            m_presenter->forgetFrames();
    }
    bool present(QWidget& widget, const QImage& frame, const QPoint& at)
    {
        return m_presenter && m_presenter->present(widget, frame, at);
    }
    // The pixel ratio an animation draws its frames at: its window's. QWidget's own asks the
    // screen through every ancestor, which cost more than the rest of a small frame.
    static qreal pixelRatio(const QWidget& widget);
    // Whether a shown widget lies over the area (the widget's coordinates): stacked above
    // the widget or one of its ancestors, such as a sheet or its dim. An animation under one
    // waits: Qt repaints a lone opaque widget by itself, over what lies above it.
    static bool liesUnderAnother(const QWidget& widget, const QRect& area);

signals:
    void frame();

private:
    FrameClock();
    void retime();
    QTimer* m_timer;
    FramePresenter* m_presenter = nullptr;
    std::map<int, int> m_holders; // frames a second → holders asking for them
};
