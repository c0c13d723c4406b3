/*
 * Answers desktop queries from one State value that the test replaces as a whole. Most queries
 * copy that state under the mutex and return one field, so a concurrent set() can't tear an
 * answer, though two successive queries may see different states. Image and list requests are also
 * counted or logged, and set() doesn't reset those records.
 */
#pragma once

#include "platform/WindowContextReader.h"

#include <QHash>

#include <atomic>
#include <mutex>

// A scripted desktop: the frontmost application, its title, frame and selection, the
// window list and the images. Set the fields before the code under test reads them;
// calls may come from any thread.
class FakeWindowContextReader : public WindowContextReader {
public:
    struct State {
        std::optional<FrontmostApplication> frontmost;
        std::optional<QString> title;
        std::optional<QRectF> frame;
        std::optional<QString> selection;
        bool captureAllowed = true;
        // An empty list by default, meaning a desktop without windows; nullopt is the separate
        // case of no list at all.
        std::optional<QList<WindowListEntry>> windows = QList<WindowListEntry>{};
        QHash<quint32, QImage> windowImages;
        QImage screen;
    };

    void set(State state)
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }
    State state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    // Windows whose image was asked for, in order.
    QList<quint32> capturedWindows() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }
    int windowListReads() const { return m_listReads; }
    int screenReads() const { return m_screenReads; }

    std::optional<FrontmostApplication> frontmostApplication() override { return state().frontmost; }
    std::optional<QString> focusedWindowTitle(const FrontmostApplication&) override { return state().title; }
    std::optional<QRectF> focusedWindowFrame(const FrontmostApplication&) override { return state().frame; }
    std::optional<QString> selectedText(const FrontmostApplication&) override { return state().selection; }
    bool screenCaptureAllowed() override { return state().captureAllowed; }
    std::optional<QList<WindowListEntry>> windowList() override
    {
        ++m_listReads;
        return state().windows;
    }
    QImage windowImage(quint32 id) override
    {
        // Locks directly instead of calling state(), which would lock the same non-recursive mutex
        // again and deadlock. An id without an image is still logged and yields a null QImage.
        std::lock_guard lock(m_mutex);
        m_captured.append(id);
        return m_state.windowImages.value(id);
    }
    QImage screenImage() override
    {
        ++m_screenReads;
        return state().screen;
    }

private:
    mutable std::mutex m_mutex;
    State m_state;
    QList<quint32> m_captured;
    // Atomic because the counters are changed and read outside the mutex.
    std::atomic<int> m_listReads = 0;
    std::atomic<int> m_screenReads = 0;
};
