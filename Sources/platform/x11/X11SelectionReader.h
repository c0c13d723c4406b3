#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

// Reads another client's selection (CLIPBOARD or PRIMARY) on a connection of our own,
// within one deadline for the connection, the owner's list of formats and every format
// itself. A format that has not arrived by the deadline is left out and named in
// `late`. Blocks the caller for at most the deadline. Any thread.
//
// What is read is what can be written back faithfully: every text, rich-text, file-list
// and other format byte for byte, but of an image only its PNG when the owner offers one
// (a Qt owner converts its image once per format asked, a dozen in all, which for a large
// image takes seconds; the other image formats are served again from the PNG), and never
// Qt's private in-process image format.
//
// The owner is compared before and after the read (its window and the time it took the
// selection): a read during which another owner took the selection is made again while
// time is left, and otherwise marked `changed`.
namespace X11SelectionReader {

// Who holds the selection: its window and the server time at which it took it (0 when it
// does not say).
struct Owner {
    uint32_t window = 0;
    uint32_t timestamp = 0;
    // The same acquisition, as far as both answers tell.
    bool sameAs(const Owner& other) const
    {
        return window == other.window && (timestamp == 0 || other.timestamp == 0 || timestamp == other.timestamp);
    }
};

struct Result {
    Clipboard::Item item; // the formats that arrived, in the owner's order; empty: none
    QStringList late;     // formats the owner listed but did not deliver in time
    bool listed = false;  // the owner answered with its list of formats
    bool owned = false;   // the selection had an owner
    bool changed = false; // the owner changed during the last read
    Owner owner;          // the owner the contents came from
};

// `display` empty: $DISPLAY. `selection` is "CLIPBOARD" or "PRIMARY".
Result read(const QByteArray& display, const QByteArray& selection, int deadlineMs);

// The current owner, asked within the deadline; none (window 0) when there is none or
// the server did not answer. A timestamp the owner does not give in time stays 0.
Owner currentOwner(const QByteArray& display, const QByteArray& selection, int deadlineMs);

// Whether an owner's format is one to read, given every format it offers.
bool worthReading(const QString& format, const QStringList& offered);

} // namespace X11SelectionReader
