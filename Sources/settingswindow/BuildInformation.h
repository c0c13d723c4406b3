#pragma once

#include "platform/BundleInfo.h"

#include <QString>

// What the General page says about the running build, worked out afresh on every call.
// An entry that is present but not a text counts as absent; an empty text counts.
namespace BuildInformation {

// "CFBundleDisplayName", else "CFBundleName", else the application's display name.
QString appDisplayName(const BundleInfo& bundle);
// "CFBundleShortVersionString", else "unknown".
QString appVersion(const BundleInfo& bundle);
// "ZerbKorvelBuildTag", else "CFBundleVersion", else "unknown".
QString appBuildNumber(const BundleInfo& bundle);
// The running system's version as major.minor.patch (the kernel's, on Linux).
QString systemVersion();
// The leading three numbers of a version text, missing ones as 0 ("6.1.0-18-amd64" gives 6.1.0).
QString threePartVersion(const QString& text);
QString architecture();
// "<name> <version> (<build>)\nmacOS <system> (<architecture>)", without a final line feed.
QString diagnosticsText(const BundleInfo& bundle, const QString& systemVersion);

} // namespace BuildInformation
