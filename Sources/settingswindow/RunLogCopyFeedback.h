#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class Clipboard;
class Scheduler;

// One copy control of the run log: copying puts the text on the clipboard as plain
// text and shows the control as copied until 1.5 s after the latest copy; a newer copy
// cancels the pending reset and starts the 1.5 s again. Each control has its own.
// Main thread only.
class RunLogCopyFeedback final : public QObject {
    Q_OBJECT
public:
    static constexpr double resetDelay = 1.5;

    // A missing clipboard copies nothing.
    RunLogCopyFeedback(Clipboard* clipboard, Scheduler& scheduler, QObject* parent = nullptr);

    bool isCopied() const { return m_copied; }
    // Nothing happens for an empty text.
    void copy(const QString& text);

Q_SIGNALS:
    void changed();

private:
    Clipboard* m_clipboard;
    Scheduler& m_scheduler;
    bool m_copied = false;
    // The pending reset; deleting it cancels the reset.
    QPointer<QObject> m_resetToken;
};
