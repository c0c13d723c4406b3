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
// The running system as a user knows it: the distribution's PRETTY_NAME from os-release
// (the given files, in order), else its NAME and VERSION_ID, else "Linux <kernel version>".
QString systemName(const QStringList& osReleaseFiles = {QStringLiteral("/etc/os-release"),
                                                        QStringLiteral("/usr/lib/os-release")},
                   const QString& kernelVersion = systemVersion());
// "<name> <version> (<build>)\n<system name> (<architecture>)", without a final line feed.
QString diagnosticsText(const BundleInfo& bundle, const QString& systemName);

} // namespace BuildInformation
