#pragma once

#include "platform/WindowContextReader.h"

#include <QByteArray>
#include <QString>

// The window context from the X server through EWMH: _NET_ACTIVE_WINDOW for the
// frontmost window, _NET_WM_PID and WM_CLASS for its program, _NET_WM_NAME (else
// WM_NAME) for its title, _NET_CLIENT_LIST_STACKING for the window list, window images
// with GetImage, and the selection from PRIMARY, taken only when its owner is the
// frontmost client.
//
// Every call opens a connection of its own, so calls from several threads never share
// one, and waits for each answer at most the limit below; only the selection owner is
// another client, and one that never answers costs selectionMs.
class X11WindowContextReader : public WindowContextReader {
public:
    struct Limits {
        int requestMs = 500;   // one property, geometry or list read
        int selectionMs = 150; // the selection owner's answer
        int imageMs = 1500;    // one window or screen image
    };

    // $DISPLAY, with the limits above.
    X11WindowContextReader();
    // `display` empty: $DISPLAY.
    X11WindowContextReader(QByteArray display, Limits limits);

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowTitle(const FrontmostApplication& app) override;
    std::optional<QRectF> focusedWindowFrame(const FrontmostApplication& app) override;
    std::optional<QString> selectedText(const FrontmostApplication& app) override;
    bool screenCaptureAllowed() override;
    std::optional<QList<WindowListEntry>> windowList() override;
    QImage windowImage(quint32 windowNumber) override;
    QImage screenImage() override;

    // The identifier that stands for a program's WM_CLASS class: that of its known
    // twin on other desktops where there is one, else the class itself.
    static QString bundleIdentifierForWindowClass(const QString& windowClass);
    // The program's name from its desktop entry, else its process name.
    static std::optional<QString> applicationName(const QString& windowInstance, const QString& windowClass,
                                                  qint64 processIdentifier);

private:
    QByteArray m_display;
    Limits m_limits;
};
