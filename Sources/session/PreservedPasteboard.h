#pragma once

#include "platform/Clipboard.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// A copy of the clipboard taken before a transcript is written over it, so that it can
// be put back afterwards. Plain values, copied into the callbacks that restore them.

// One representation of one clipboard item. Text formats that decode as UTF-8 are kept as
// text, everything else as raw bytes (X11 has no property lists).
struct PreservedPasteboardEntry {
    using Value = std::variant<QString, QByteArray>;
    QString type;
    Value value;
    // Read from another program under its own name of the format: given back as it came.
    bool verbatim = false;
    bool operator==(const PreservedPasteboardEntry&) const = default;
};

// The representations of one item in the item's own order; a format that yielded nothing
// is absent.
struct PreservedPasteboardItem {
    QList<PreservedPasteboardEntry> entries;

    PreservedPasteboardItem() = default;
    explicit PreservedPasteboardItem(const Clipboard::Item& item);
    Clipboard::Item makePasteboardItem() const;
    bool operator==(const PreservedPasteboardItem&) const = default;
};

struct PreservedPasteboardSnapshot {
    QList<PreservedPasteboardItem> items;
    // What the clipboard held but the read could not keep.
    Clipboard::ReadGaps notKept;

    PreservedPasteboardSnapshot() = default;
    // Reads every item and every format of the clipboard now.
    explicit PreservedPasteboardSnapshot(Clipboard& pasteboard);
    // Replaces the clipboard's contents with the snapshot. An empty snapshot empties it
    // only when the clipboard was empty: contents that could not be read are not wiped
    // out for everyone, the clipboard is left as it is.
    void restore(Clipboard& pasteboard) const;
    // For the user: what was not kept, by name; empty when everything was.
    QString notKeptDescription() const;
    bool operator==(const PreservedPasteboardSnapshot&) const = default;
};

// What the restore after a delivery needs: the snapshot and the change count the
// clipboard had right after the transcript was written.
struct PendingClipboardRestore {
    PreservedPasteboardSnapshot snapshot;
    qint64 expectedChangeCount = 0;
    // Its place among the restores a quit still runs (ClipboardRestores); 0: none yet.
    quint64 hold = 0;
};

// The restore check: puts the snapshot back if the clipboard's change count is still the
// expected one; otherwise someone wrote to it meanwhile and their contents stay.
void restoreIfUnchanged(Clipboard& pasteboard, const PendingClipboardRestore& pending);

// The text as it goes onto the clipboard: one space is appended when its last
// user-perceived character is a full stop, an exclamation mark or a question mark, so
// that the next sentence typed after the paste does not stick to it.
QString pasteboardTextForTranscript(const QString& text);
