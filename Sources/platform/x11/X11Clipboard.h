#pragma once

#include "platform/Clipboard.h"

class QClipboard;

// The CLIPBOARD (or the PRIMARY) selection through Qt's clipboard, which for what we
// write owns the selection and serves every format it holds until another client takes
// it. Another program's contents are read on a connection of our own within
// snapshotDeadlineMs in all (Qt's reads wait up to 5 s per format on the caller's
// thread); formats that come later are left out and logged. The change count follows QClipboard's
// change signal for that selection, which fires for our own writes as well as for other
// owners. Needs Qt's xcb platform to reach other programs; under another platform it
// holds the contents inside the process.
class X11Clipboard final : public Clipboard {
    Q_OBJECT
public:
    enum class Selection {
        clipboard, // CLIPBOARD: what copy and paste use
        primary,   // PRIMARY: the text last selected, which xterm-like terminals paste
    };

    // The longest a read of another program's selection takes.
    static constexpr int snapshotDeadlineMs = 150;

    explicit X11Clipboard(Selection selection = Selection::clipboard, QObject* parent = nullptr);

    QList<Item> items() override;
    void writeItems(const QList<Item>& items) override;
    void writeText(const QString& text) override;
    qint64 changeCount() const override { return m_changeCount; }

private:
    QClipboard* m_clipboard;
    int m_mode; // QClipboard::Mode
    qint64 m_changeCount = 0;
};
