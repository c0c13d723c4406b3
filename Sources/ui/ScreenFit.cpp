#include "ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ScreenFit {

namespace {

int fittedLength(int asked, int room, int minimum)
{
    return std::max(std::min(asked, room), minimum);
}

// Along one axis: the frame's start within [low, high), else at low.
int fittedStart(int start, int length, int before, int after, int low, int high)
{
    const int last = high - after - length; // the last start that keeps the far edge in
    return std::max(std::min(start, last), low + before);
}

QMargins frameOf(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle(); handle && window.isVisible())
        return handle->frameMargins();
    // Not yet mapped: the frame the window manager gives the app's other windows.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && other->windowHandle() &&
            !(other->windowFlags() & Qt::FramelessWindowHint) && other->windowType() == Qt::Window)
            if (const QMargins m = other->windowHandle()->frameMargins(); !m.isNull())
                return m;
    return {};
}

QRect availableFor(const QWidget& window)
{
    const QScreen* screen = nullptr;
    if (window.isVisible())
        screen = window.screen();
    if (!screen)
        screen = QGuiApplication::screenAt(window.frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void apply(QWidget& window, Placement placement, const QMargins& frame)
{
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return;
    const QRect now = window.geometry();
    const QRect target = placement == Placement::centre ? centred(now.size(), frame, available, window.minimumSize())
                                                        : fitted(now, frame, available, window.minimumSize());
    if (target != now)
        window.setGeometry(target);
}

// Fits the window again whenever its frame changes: first when the window manager has
// framed it after the map.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget& window, Placement placement, const QMargins& applied)
        : QObject(&window), m_window(window), m_placement(placement), m_applied(applied)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::ScreenChangeInternal:
            check();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void check()
    {
        if (!m_window.isVisible() || !m_window.windowHandle() || (m_window.windowState() & ~Qt::WindowActive))
            return;
        const QMargins frame = m_window.windowHandle()->frameMargins();
        if (frame == m_applied)
            return;
        m_applied = frame;
        // A new window is centred again with the frame it really has, once; after that
        // (a window manager started anew, say) it is only kept in, where the user put it.
        apply(m_window, m_placement, frame);
        m_placement = Placement::keep;
    }

    QWidget& m_window;
    Placement m_placement;
    QMargins m_applied;
};

} // namespace

QRect fitted(const QRect& geometry, const QMargins& frame, const QRect& available, const QSize& minimum)
{
    const int horizontal = frame.left() + frame.right();
    const int vertical = frame.top() + frame.bottom();
    const QSize size(fittedLength(geometry.width(), available.width() - horizontal, minimum.width()),
                     fittedLength(geometry.height(), available.height() - vertical, minimum.height()));
    const int x = fittedStart(geometry.x(), size.width(), frame.left(), frame.right(), available.left(),
                              available.left() + available.width());
    const int y = fittedStart(geometry.y(), size.height(), frame.top(), frame.bottom(), available.top(),
                              available.top() + available.height());
    return QRect(QPoint(x, y), size);
}

QRect centred(const QSize& size, const QMargins& frame, const QRect& available, const QSize& minimum)
{
    const int horizontal = frame.left() + frame.right();
    const int vertical = frame.top() + frame.bottom();
    const QSize fittedSize(fittedLength(size.width(), available.width() - horizontal, minimum.width()),
                           fittedLength(size.height(), available.height() - vertical, minimum.height()));
    const QPoint origin(available.left() + (available.width() - fittedSize.width() - horizontal) / 2 + frame.left(),
                        available.top() + (available.height() - fittedSize.height() - vertical) / 2 + frame.top());
    return fitted(QRect(origin, fittedSize), frame, available, minimum);
}

void keepOnScreen(QWidget& window, Placement placement)
{
    const QMargins frame = frameOf(window);
    apply(window, placement, frame);
    // Shown already, the frame is the window's own and has been fitted for; not yet shown,
    // it was a guess, and the window's own frame is fitted for once it has one (a map
    // without a window manager leaves it empty, and nothing more happens).
    new FrameWatch(window, placement, window.isVisible() ? frame : QMargins());
}

} // namespace ScreenFit
