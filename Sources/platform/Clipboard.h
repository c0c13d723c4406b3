#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The desktop's copy-and-paste clipboard (on X11 the CLIPBOARD selection). On X11 an
// instance can stand for the PRIMARY selection instead, the text last selected, which is
// what xterm-like terminals paste.
//
// Reading asks the current owner for each of its formats and may block until the owner
// answers or a short deadline for the whole read passes; a format the owner does not
// deliver by then is left out. What this
// process writes it owns and serves to other programs until someone else takes the
// clipboard or the process ends (an X11 clipboard dies with its owner).
//
// The change count stands for "has anyone written to the clipboard since I looked": it
// grows by one for every change of the contents, ours and other programs' alike.
//
// Main thread only.
class Clipboard : public QObject {
    Q_OBJECT
public:
    // One format of an item: its MIME type and the bytes the owner gave for it.
    struct Representation {
        QString type;
        QByteArray data;
        // Read from another program on X11: `type` is the owner's own name of the format,
        // and it is offered again under that name alone, with these very bytes (no
        // conversions, no names added).
        bool verbatim = false;
        bool operator==(const Representation&) const = default;
    };
    // One clipboard item with its formats in the owner's order.
    using Item = QList<Representation>;

    using QObject::QObject;

    // The items on the clipboard now (X11 holds at most one; none when the clipboard is
    // empty or has no owner). Blocks while the owner is asked.
    virtual QList<Item> items() = 0;
    // Replaces the contents with the given items in one go; no items leaves it empty.
    virtual void writeItems(const QList<Item>& items) = 0;
    // Replaces the contents with one item holding the text as plain text only.
    virtual void writeText(const QString& text) = 0;
    virtual qint64 changeCount() const = 0;

    // What the last items() could not read of the contents it found: the formats the
    // owner listed but did not deliver in time, and whether an owner held contents it did
    // not even list in time. Nothing missing for a clipboard that was simply empty.
    struct ReadGaps {
        QStringList formats;
        bool unlisted = false;
        bool isEmpty() const { return formats.isEmpty() && !unlisted; }
        bool operator==(const ReadGaps&) const = default;
    };
    virtual ReadGaps lastReadGaps() const { return {}; }

    // A read is likely soon (a dictation has begun): where reading another program's
    // contents takes time, start it now, off the caller's thread, so that items() later
    // only has to check that the owner is still the same.
    virtual void prepareSnapshot() {}
    // Whether such a read is still under way with an owner that is still answering: items()
    // would then wait for it. Polled by whoever would rather wait elsewhere; false once it has
    // ended, reached its own bound, or its owner has stopped answering.
    virtual bool preparedReadUnderWay() const { return false; }

Q_SIGNALS:
    // The contents changed (after changeCount() has grown).
    void changed();
};
