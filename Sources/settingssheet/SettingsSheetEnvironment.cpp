#include "settingssheet/SettingsSheetEnvironment.h"

#include "cloud/CloudSession.h"
#include "settingssheet/AccountSignOut.h"

#include <QDesktopServices>

namespace ProductSite {

QUrl baseURL()
{
    return QUrl(QStringLiteral("https://zerbkorvel.app"));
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
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    QDesktopServices::openUrl(url);
}
