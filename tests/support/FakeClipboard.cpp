/*
 * Keeps the clipboard contents in memory and counts the reads and writes made through it;
 * writeItems(), writeText() and copyFromOtherProgram() all end in changedNow(), which raises the
 * change count before the signal goes out, so a slot already sees the new number.
 */
#include "support/FakeClipboard.h"

QList<Clipboard::Item> FakeClipboard::items()
{
    ++reads;
    QList<Item> result;
    for (const Item& item : std::as_const(contents)) {
        Item readable;
        for (const Representation& r : item) {
            if (!unreadableTypes.contains(r.type))
                readable.append(r);
        }
        // An item with no readable format is still returned, empty, so positions match those in
        // contents.
        result.append(readable);
    }
    return result;
}

void FakeClipboard::writeItems(const QList<Item>& items)
{
    ++writes;
    writeTimesMs.append(clock ? clock() : 0);
    contents = items;
    changedNow();
}

void FakeClipboard::writeText(const QString& text)
{
    ++writes;
    writeTimesMs.append(clock ? clock() : 0);
    contents = {Item{{QStringLiteral("text/plain"), text.toUtf8()}}};
    changedNow();
}

void FakeClipboard::copyFromOtherProgram(const QList<Item>& items)
{
    contents = items;
    changedNow();
}

QString FakeClipboard::text() const
{
    if (contents.isEmpty())
        return {};
    for (const Representation& r : contents.first()) {
        if (r.type == QLatin1String("text/plain"))
            return QString::fromUtf8(r.data);
    }
    return {};
}

void FakeClipboard::changedNow()
{
    ++m_changeCount;
    Q_EMIT changed();
}
