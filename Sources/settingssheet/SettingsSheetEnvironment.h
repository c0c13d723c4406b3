#pragma once

#include "platform/BundleInfo.h"

#include <QUrl>

#include <functional>

class AccountSignOut;
class CloudSession;

// The pages of the product's web site that the account and plans sections open.
namespace ProductSite {
// The site's one base address.
QUrl baseURL();
QUrl accountPage(); // "/account"
QUrl pricingPage(); // "/#pricing"
} // namespace ProductSite

// What the settings sheet needs beyond the central state: the cloud session it shows,
// the sign-out that outlives it, how a web page is opened, and the bundle record of the
// footer. application() gives the running application's; tests build their own.
struct SettingsSheetEnvironment {
    CloudSession* session = nullptr; // none: the account sections show the signed-out placeholders
    AccountSignOut* signOut = nullptr;
    std::function<void(const QUrl&)> openURL;
    BundleInfo bundleInfo;

    static SettingsSheetEnvironment application();
    // Hands the address to the desktop when it is http or https; anything else is dropped.
    static void openInBrowser(const QUrl& url);
};
