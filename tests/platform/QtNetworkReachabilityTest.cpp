#include "platform/QtNetworkReachability.h"

#include <gtest/gtest.h>

namespace {

// Debian's Qt ships the NetworkManager and GLib backends; the GLib one answers wherever
// GLib's network monitor runs, NetworkManager or not. So a start offline hears when the
// network comes, also on a desktop without NetworkManager.
TEST(QtNetworkReachability, ABackendThatReportsReachabilityLoads)
{
    QtNetworkReachability reachability;
    const QString backend = reachability.backendName();
    EXPECT_TRUE(backend == QLatin1String("networkmanager") || backend == QLatin1String("glib"))
        << "backend: " << backend.toStdString();
}

// Made to watch later, it loads nothing and counts as online until it is asked to watch.
TEST(QtNetworkReachability, AReachabilityMadeForLaterWatchesOnlyWhenAsked)
{
    QtNetworkReachability reachability(QtNetworkReachability::Start::later);
    EXPECT_TRUE(reachability.backendName().isEmpty());
    EXPECT_TRUE(reachability.isOnline());
    reachability.watch();
    EXPECT_FALSE(reachability.backendName().isEmpty());
    reachability.watch();
    EXPECT_FALSE(reachability.backendName().isEmpty());
}

} // namespace
