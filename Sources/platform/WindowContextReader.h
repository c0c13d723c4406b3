#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The frontmost application as the desktop reports it.
struct FrontmostApplication {
    qint64 processIdentifier = 0;
    std::optional<QString> localizedName;
    // WM_CLASS, or the identifier of a known desktop program.
    std::optional<QString> bundleIdentifier;
    quint32 focusedWindow = 0; // the active top-level window
};

// One entry of the desktop's window list, front to back. Every field is what the
// window server said; an unreadable one is absent.
struct WindowListEntry {
    std::optional<qint64> ownerProcessIdentifier;
    std::optional<bool> onScreen;
    std::optional<quint32> windowNumber;
    std::optional<int> layer;
    std::optional<QRectF> bounds; // global, origin at the top left
    std::optional<QString> name;
};

// What the window system tells about the window the user works in: the frontmost
// application, its focused window, the selected text, the window list and window
// images. Every operation may be called from any thread at the same time, blocks the
// caller and is bounded in time: a client that does not answer makes the read fail
// after a short limit. Failures give an absent value (or a null image).
class WindowContextReader {
public:
    virtual ~WindowContextReader() = default;

    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // The focused window's title exactly as reported.
    virtual std::optional<QString> focusedWindowTitle(const FrontmostApplication& app) = 0;
    // The focused window's frame in global coordinates.
    virtual std::optional<QRectF> focusedWindowFrame(const FrontmostApplication& app) = 0;
    // The text selected in the application, exactly as it reports it.
    virtual std::optional<QString> selectedText(const FrontmostApplication& app) = 0;

    // The three reads above together, as the selection snapshot takes them: the
    // frontmost application, its focused window's title and the selected text; what
    // could not be read is absent. An implementation may bound the whole in time.
    struct SelectionReads {
        std::optional<FrontmostApplication> app;
        std::optional<QString> title;
        std::optional<QString> selectedText;
    };
    virtual SelectionReads readSelection()
    {
        SelectionReads out;
        out.app = frontmostApplication();
        if (out.app) {
            out.title = focusedWindowTitle(*out.app);
            out.selectedText = selectedText(*out.app);
        }
        return out;
    }

    // Whether window images may be taken at all; asks nothing of the user.
    virtual bool screenCaptureAllowed() = 0;
    // The on-screen windows, front to back; none when the list cannot be read.
    virtual std::optional<QList<WindowListEntry>> windowList() = 0;
    // The window's own image in display pixels; null when there is none.
    virtual QImage windowImage(quint32 windowNumber) = 0;
    // Everything on screen as one image; null when there is none.
    virtual QImage screenImage() = 0;
};
