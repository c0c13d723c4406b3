/*
 * Copies clipboard items into plain values and later rebuilds them for writing back. The snapshot
 * constructor reads the items together with the gaps of that read, and restoring depends on both:
 * the gaps tell a clipboard that was empty from one that could not be read. A change count guards
 * the delayed restore, and a separate helper prepares the transcript text.
 */
#include "session/PreservedPasteboard.h"

#include "platform/Logging.h"

#include <QTextBoundaryFinder>

#include <algorithm>

PreservedPasteboardItem::PreservedPasteboardItem(const Clipboard::Item& item)
{
    for (const Clipboard::Representation& representation : item) {
        if (representation.type.startsWith(QLatin1String("text/"))) {
            // Only what survives the trip through text exactly is kept as text.
            QString text = QString::fromUtf8(representation.data);
            // Decoding replaces invalid bytes, so the text is encoded again and compared. A lone
            // byte FF decodes to U+FFFD, which encodes as EF BF BD; the two differ, and the entry
            // falls through to the raw bytes below.
            if (text.toUtf8() == representation.data) {
                entries.append({representation.type, std::move(text), representation.verbatim});
                continue;
            }
        }
        entries.append({representation.type, representation.data, representation.verbatim});
    }
}

Clipboard::Item PreservedPasteboardItem::makePasteboardItem() const
{
    Clipboard::Item item;
    for (const PreservedPasteboardEntry& entry : entries) {
        if (const auto* text = std::get_if<QString>(&entry.value))
            item.append({entry.type, text->toUtf8(), entry.verbatim});
        else
            item.append({entry.type, std::get<QByteArray>(entry.value), entry.verbatim});
    }
    return item;
}

PreservedPasteboardSnapshot::PreservedPasteboardSnapshot(Clipboard& pasteboard)
{
    for (const Clipboard::Item& item : pasteboard.items())
        items.append(PreservedPasteboardItem(item));
    // Taken after the items are read, so that the gaps describe this read and not an earlier one.
    notKept = pasteboard.lastReadGaps();
}

void PreservedPasteboardSnapshot::restore(Clipboard& pasteboard) const
{
    // This is also true for a snapshot with no items at all. Such a snapshot with no gaps passes
    // the check below and writes an empty list.
    const bool nothingKept = std::all_of(items.begin(), items.end(),
                                         [](const PreservedPasteboardItem& item) { return item.entries.isEmpty(); });
    if (nothingKept && !notKept.isEmpty()) {
        qCWarning(lcRecording, "Nothing of the clipboard could be kept; it is left as it is");
        return;
    }
    QList<Clipboard::Item> written;
    for (const PreservedPasteboardItem& item : items)
        written.append(item.makePasteboardItem());
    pasteboard.writeItems(written);
}

QString PreservedPasteboardSnapshot::notKeptDescription() const
{
    QStringList names = notKept.formats;
    if (notKept.unlisted)
        names.append(QStringLiteral("everything it held"));
    return names.join(QStringLiteral(", "));
}

void restoreIfUnchanged(Clipboard& pasteboard, const PendingClipboardRestore& pending)
{
    // Any write since delivery makes the counts differ, even one that put identical text there.
    if (pasteboard.changeCount() != pending.expectedChangeCount) {
        // Someone wrote to it after the paste: their contents stay.
        qCInfo(lcRecording, "Clipboard changed since delivery; restore skipped");
        return;
    }
    pending.snapshot.restore(pasteboard);
}

QString pasteboardTextForTranscript(const QString& text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = text.size();
    // For "Done." the end is 5 and the previous boundary 4, so the last cluster is "." and a space
    // is added. A full stop carrying a combining mark forms a longer cluster and matches nothing.
    const qsizetype start = finder.toPreviousBoundary();
    if (start < 0)
        return text;
    const QStringView last = QStringView(text).sliced(start, end - start);
    if (last == u"." || last == u"!" || last == u"?")
        return text + QLatin1Char(' ');
    return text;
}
