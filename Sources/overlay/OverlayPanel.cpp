#include "overlay/OverlayPanel.h"

#include "overlay/GlassOverlayView.h"
#include "ui/ZerbKorvelTheme.h"

#include <QResizeEvent>
#include <QWindow>

OverlayPanel::OverlayPanel(bool translucent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      m_translucent(translucent)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    } else {
        // The edge pixels left by the mask take the card's own colour.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgbF(0.975f, 0.945f, 0.88f));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    setAcceptsMouseEvents(false);
}

void OverlayPanel::setContent(GlassOverlayView* view)
{
    if (m_content)
        delete m_content.data();
    m_content = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    view->setAttribute(Qt::WA_TransparentForMouseEvents, !m_acceptsMouse);
    view->show();
    refreshMask();
}

void OverlayPanel::setAcceptsMouseEvents(bool accepts)
{
    m_acceptsMouse = accepts;
    // On X11 this sets an empty input shape, so a click lands on the window beneath.
    // Changing the widget's flags would hide a window on screen: set them on the
    // window as it stands.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, !accepts);
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
    if (m_content)
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !accepts);
}

bool OverlayPanel::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show)
        reapplyMaskForScreen();
    return handled;
}

void OverlayPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    refreshMask();
}

void OverlayPanel::refreshMask()
{
    if (m_translucent || !m_content)
        return;
    setMask(m_content->cardMask());
}

void OverlayPanel::reapplyMaskForScreen()
{
    // QWidget::setMask ignores a region equal to the one it holds; the window's own
    // setMask scales it anew for the screen the window is on now.
    if (m_translucent || mask().isEmpty())
        return;
    if (QWindow* window = windowHandle())
        window->setMask(mask());
}
