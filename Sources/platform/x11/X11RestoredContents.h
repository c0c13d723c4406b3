#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <xcb/xcb.h>

#include <list>

// Contents written back to a selection after a delivery, as Qt's clipboard holds them. Qt
// owns the selection (its change signal, its hand-over to a clipboard manager at quit),
// but what another program had offered is served here, on Qt's own connection, ahead of
// Qt: every format under the owner's own name with the owner's own bytes, and no name
// added (Qt would re-encode a URI list and add text/plain, text/x-moz-url and
// SAVE_TARGETS). TARGETS lists them, and TIMESTAMP and MULTIPLE where the owner listed
// them (the item holds those names with no bytes); both are answered either way,
// TIMESTAMP by Qt (the time it took the selection). An image is the exception: kept as
// its PNG, it is offered in every image format Qt converts it to.
//
// Formats of this process's own (not read from another program) go through Qt as
// usual. Lives as long as Qt's clipboard keeps it: until the selection is written anew
// or another program takes it. Main thread only.
class X11RestoredContents final : public QMimeData, public QAbstractNativeEventFilter {
public:
    X11RestoredContents(const Clipboard::Item& item, QClipboard::Mode mode);
    ~X11RestoredContents() override;

    // What was written, as it was written.
    const Clipboard::Item& item() const { return m_item; }

    // What Qt's own conversions see, when it serves in place of this object (no X
    // connection of Qt's, or a request answered after the event loop has gone).
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // A format sent in pieces (INCR): each one once the requestor has deleted the last.
    struct Transfer {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray data;
        qsizetype sent = 0;
        qint64 lastMoveMs = 0;
    };

    const QByteArray* verbatimData(const QString& name) const;
    void handleRequest(const xcb_selection_request_event_t& request);
    // Puts the value of `target` into the requestor's property (or starts sending it in
    // pieces); false when it is no format of these contents.
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    void sendNextPiece(xcb_window_t requestor, xcb_atom_t property);
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property);

    Clipboard::Item m_item;
    mutable QImage m_image;
    xcb_connection_t* m_c = nullptr;
    bool m_serving = false;
    xcb_atom_t m_selection = XCB_ATOM_NONE, m_targets = XCB_ATOM_NONE, m_timestamp = XCB_ATOM_NONE,
               m_multiple = XCB_ATOM_NONE, m_incr = XCB_ATOM_NONE, m_atomPair = XCB_ATOM_NONE;
    // The verbatim formats' atoms, in the item's order, then the other image formats.
    QList<xcb_atom_t> m_formatAtoms;
    QList<xcb_atom_t> m_convertedImageAtoms;
    std::list<Transfer> m_transfers;
};
