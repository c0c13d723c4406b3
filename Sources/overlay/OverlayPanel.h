#pragma once

#include <QPointer>
#include <QWidget>

class GlassOverlayView;

// The floating window that holds the overlay's content. It never takes the keyboard
// focus and never becomes the active window, so typing and the paste keep going to the
// window the user was in: the X server sees an override-redirect window (no window
// manager places, stacks or focuses it, and it shows on every desktop) that Qt never
// asks to activate. It stays above other windows.
//
// With a compositor the window is translucent and the card's corners blend; without
// one the card is drawn opaque and the window is clipped to the card by a mask.
class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    explicit OverlayPanel(bool translucent, QWidget* parent = nullptr);

    // Replaces the content (the old view is deleted) and fits it to the panel.
    void setContent(GlassOverlayView* view);
    GlassOverlayView* content() const { return m_content; }
    // Clicks reach the content only when true; otherwise they fall through to whatever
    // lies under the panel.
    void setAcceptsMouseEvents(bool accepts);
    bool acceptsMouseEvents() const { return m_acceptsMouse; }
    bool isTranslucent() const { return m_translucent; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshMask();
    // The window system holds the mask in device pixels, scaled once when it was set:
    // on a screen of another scale it must be given again.
    void reapplyMaskForScreen();

    QPointer<GlassOverlayView> m_content;
    bool m_acceptsMouse = false;
    bool m_translucent = false;
};
