#include "platform/x11/X11Clipboard.h"

#include "platform/Logging.h"
#include "platform/x11/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

X11Clipboard::X11Clipboard(Selection selection, QObject* parent)
    : Clipboard(parent), m_clipboard(QGuiApplication::clipboard()),
      m_mode(selection == Selection::primary ? QClipboard::Selection : QClipboard::Clipboard)
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != m_mode)
            return;
        ++m_changeCount;
        Q_EMIT changed();
    });
}

QList<Clipboard::Item> X11Clipboard::items()
{
    const QClipboard::Mode mode = QClipboard::Mode(m_mode);
    const bool ours = mode == QClipboard::Selection ? m_clipboard->ownsSelection() : m_clipboard->ownsClipboard();
    if (!ours && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Another program's: Qt would wait up to 5 s per format on this thread, so ask on
        // a connection of our own, with one deadline for everything.
        const QByteArray selection = mode == QClipboard::Selection ? QByteArray("PRIMARY") : QByteArray("CLIPBOARD");
        const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), selection, snapshotDeadlineMs);
        if (!read.late.isEmpty()) {
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("%1 formats of %2 did not arrive within %3 ms and are left out: %4")
                       .arg(read.late.size())
                       .arg(QString::fromLatin1(selection))
                       .arg(snapshotDeadlineMs)
                       .arg(read.late.join(QStringLiteral(", ")));
        } else if (!read.listed) {
            qCInfo(lcPlatform).noquote() << QStringLiteral(
                                                "%1 has no owner that lists its formats within %2 ms; nothing to keep")
                                                .arg(QString::fromLatin1(selection))
                                                .arg(snapshotDeadlineMs);
        }
        if (read.item.isEmpty())
            return {};
        return {read.item};
    }
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Mode(m_mode));
    if (!mime)
        return {};
    const QStringList formats = mime->formats();
    if (formats.isEmpty())
        return {};
    Item item;
    for (const QString& format : formats) {
        // The owner's answer is the value; a format it does not deliver is left out.
        const QByteArray data = mime->data(format);
        if (!data.isEmpty())
            item.append({format, data});
    }
    return {item};
}

void X11Clipboard::writeItems(const QList<Item>& items)
{
    if (items.isEmpty()) {
        m_clipboard->clear(QClipboard::Mode(m_mode));
        return;
    }
    if (items.size() > 1)
        qCInfo(lcPlatform, "The clipboard holds one item; %lld items are merged into it", qlonglong(items.size()));
    auto* mime = new QMimeData;
    QSet<QString> written;
    for (const Item& item : items) {
        for (const Representation& representation : item) {
            if (written.contains(representation.type))
                continue;
            written.insert(representation.type);
            mime->setData(representation.type, representation.data);
        }
    }
    // The clipboard owns the data from here on and serves it to other programs.
    m_clipboard->setMimeData(mime, QClipboard::Mode(m_mode));
}

void X11Clipboard::writeText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    m_clipboard->setMimeData(mime, QClipboard::Mode(m_mode));
}
