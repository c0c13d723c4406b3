#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QStringList>

// Reads another client's selection (CLIPBOARD or PRIMARY) on a connection of our own,
// within one deadline for the connection, the owner's list of formats and every format
// itself. A format that has not arrived by the deadline is left out and named in
// `late`. Blocks the caller for at most the deadline. Any thread.
namespace X11SelectionReader {

struct Result {
    Clipboard::Item item; // the formats that arrived, in the owner's order; empty: none
    QStringList late;     // formats the owner listed but did not deliver in time
    bool listed = false;  // the owner answered with its list of formats
};

// `display` empty: $DISPLAY. `selection` is "CLIPBOARD" or "PRIMARY".
Result read(const QByteArray& display, const QByteArray& selection, int deadlineMs);

} // namespace X11SelectionReader
