/*
 * Turns stored bytes into text, yielding none rather than a damaged string.
 */
#include "platform/SecretStore.h"

#include <QStringDecoder>

std::optional<QString> SecretStore::readText(const QString& service, const QString& account)
{
    const ReadResult r = read(service, account);
    // NotFound and Failed both become none here; a caller that must tell them apart uses read().
    if (r.status != ReadStatus::Found)
        return std::nullopt;
    return decodeUtf8(r.data);
}

std::optional<QString> SecretStore::decodeUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
