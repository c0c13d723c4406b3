#include "cloud/SecretDestination.h"

#include <QHostAddress>

namespace SecretDestination {

bool isAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    // A host name that is not an IP literal gives a null address.
    return !address.isNull() && address.isLoopback();
}

QString describe(const QUrl& url)
{
    if (url.scheme().isEmpty() && url.host().isEmpty())
        return QStringLiteral("(not an absolute address)");
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace SecretDestination
