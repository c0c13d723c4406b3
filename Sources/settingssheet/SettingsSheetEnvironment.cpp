/*
 * Builds the web addresses and the set of dependencies the settings sheet works with. Both pages
 * start from baseURL(), so one environment variable moves them together, and openInBrowser() is
 * the filter installed as the default openURL.
 */
#include "settingssheet/SettingsSheetEnvironment.h"

#include "cloud/CloudSession.h"
#include "settingssheet/AccountSignOut.h"

#include <QDesktopServices>

namespace ProductSite {

QUrl baseURL()
{
    // ZK_SITE_URL points every link of the app at another site (a local stand-in, say).
    const QByteArray configured = qgetenv("ZK_SITE_URL");
    // An unset and an empty variable both select the built-in address.
    return QUrl(configured.isEmpty() ? QStringLiteral("https://zerbkorvel.app") : QString::fromUtf8(configured));
}

QUrl accountPage()
{
    QUrl url = baseURL();
    url.setPath(QStringLiteral("/account"));
    return url;
}

QUrl pricingPage()
{
    QUrl url = baseURL();
    url.setPath(QStringLiteral("/"));
    url.setFragment(QStringLiteral("pricing"));
    return url;
}

} // namespace ProductSite

SettingsSheetEnvironment SettingsSheetEnvironment::application()
{
    SettingsSheetEnvironment env;
    // session and signOut are filled together or both stay null, so shared() is not called while
    // no shared session exists.
    if (CloudSession::hasShared()) {
        env.session = &CloudSession::shared();
        env.signOut = &AccountSignOut::shared();
    }
    env.openURL = &SettingsSheetEnvironment::openInBrowser;
    env.bundleInfo = BundleInfo::main();
    return env;
}

void SettingsSheetEnvironment::openInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    QDesktopServices::openUrl(url);
}
