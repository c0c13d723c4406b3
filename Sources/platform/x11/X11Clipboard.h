#pragma once

#include "platform/Clipboard.h"

#include <memory>

class QClipboard;

// The CLIPBOARD (or the PRIMARY) selection through Qt's clipboard, which for what we
// write owns the selection and serves every format it holds until another client takes
// it. Another program's contents are read on a connection of our own (Qt's reads wait up
// to 5 s per format on the caller's thread): ahead of time, on a thread of its own with a
// generous bound, once prepareSnapshot() says a read is coming; items() then checks that
// the same owner still holds the selection and takes that read, waiting for it at most
// deliveryWaitMs. Without a prepared read, or when the owner has changed since, items()
// reads within snapshotDeadlineMs; formats that come later are left out and named in
// lastReadGaps(). What another program offered is written back as it was, under its own
// names (X11RestoredContents); an image is read as its PNG and written back as an image, so
// that every image format is served again from it. A read keeps at most
// X11SelectionReader::maxReadBytes; a newer copy stops the read of the older one. The change count follows QClipboard's change
// signal for that selection, which fires for our own writes as well as for other owners.
// Needs Qt's xcb platform to reach other programs; under another platform it holds the
// contents inside the process.
class X11Clipboard final : public Clipboard {
    Q_OBJECT
public:
    enum class Selection {
        clipboard, // CLIPBOARD: what copy and paste use
        primary,   // PRIMARY: the text last selected, which xterm-like terminals paste
    };

    // The longest a read of another program's selection takes on the caller's thread.
    static constexpr int snapshotDeadlineMs = 150;
    // The bound of a read made ahead of time: a large image takes its owner seconds.
    static constexpr int preparedDeadlineMs = 10000;
    // How long items() waits for a prepared read still under way, and for the owner to
    // confirm it is the same.
    static constexpr int deliveryWaitMs = 100;
    static constexpr int ownerCheckMs = 50;
    // How long an owner may show no life before its read is given up.
    static constexpr int stallMs = 150;
    // A read made ahead that no delivery took (the recording was cancelled, or PRIMARY was
    // not needed) is followed through new copies only this long, then dropped.
    static constexpr int preparedLifetimeMs = 10 * 60 * 1000;

    explicit X11Clipboard(Selection selection = Selection::clipboard, QObject* parent = nullptr);
    ~X11Clipboard() override;

    QList<Item> items() override;
    void writeItems(const QList<Item>& items) override;
    void writeText(const QString& text) override;
    qint64 changeCount() const override { return m_changeCount; }
    ReadGaps lastReadGaps() const override { return m_gaps; }
    void prepareSnapshot() override;
    bool preparedReadUnderWay() const override;

private:
    friend class X11ClipboardTestAccess;
    struct Prepared;
    struct Readers;
    // Reader threads alive in this process, of every instance.
    static int liveReaders();
    // A read made ahead of time has ended (false when there is none).
    bool preparedReadDone() const;
    bool othersOwn() const;
    QByteArray selectionName() const;

    QClipboard* m_clipboard;
    int m_mode; // QClipboard::Mode
    qint64 m_changeCount = 0;
    ReadGaps m_gaps;
    std::shared_ptr<Prepared> m_prepared;
    std::shared_ptr<Readers> m_readers;
};
