#include "platform/x11/X11Clipboard.h"

#include "platform/Logging.h"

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
