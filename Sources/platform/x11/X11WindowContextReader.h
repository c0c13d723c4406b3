#pragma once

#include "platform/WindowContextReader.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

class XcbConnection;

// The window context from the X server through EWMH: _NET_ACTIVE_WINDOW for the
// frontmost window, _NET_WM_PID and WM_CLASS for its program, _NET_WM_NAME (else
// WM_NAME) for its title, _NET_CLIENT_LIST_STACKING for the window list, window images
// with GetImage, and the selection from PRIMARY, taken only when its owner is the
// frontmost client.
//
// Every call opens a connection of its own, so calls from several threads never share
// one, and ends by one deadline for the connection and all its answers together (the
// limits below); only the selection owner is another client, and one that never answers
// costs selectionMs.
class X11WindowContextReader : public WindowContextReader {
public:
    struct Limits {
        int requestMs = 500;   // one call: a property, geometry or the window list
        int selectionMs = 150; // the selection owner's answer
        int imageMs = 1500;    // one window or screen image
        int snapshotMs = 300;  // the whole of readSelection()
    };

    // $DISPLAY, with the limits above.
    X11WindowContextReader();
    // `display` empty: $DISPLAY.
    X11WindowContextReader(QByteArray display, Limits limits);

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowTitle(const FrontmostApplication& app) override;
    std::optional<QRectF> focusedWindowFrame(const FrontmostApplication& app) override;
    std::optional<QString> selectedText(const FrontmostApplication& app) override;
    // On one connection, all within snapshotMs.
    SelectionReads readSelection() override;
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
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Atoms {
        uint32_t activeWindow, pid, utf8, netWmName, stacking, selectionTarget, incr;
    };
    static Atoms internAtoms(XcbConnection& c, TimePoint deadline);
    static std::optional<FrontmostApplication> readFrontmost(XcbConnection& c, const Atoms& atoms, TimePoint deadline);
    std::optional<QString> readSelectedText(XcbConnection& c, const Atoms& atoms, const FrontmostApplication& app,
                                            TimePoint deadline);

    QByteArray m_display;
    Limits m_limits;
};
