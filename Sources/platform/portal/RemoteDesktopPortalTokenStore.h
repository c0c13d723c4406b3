#pragma once

#include <QString>

#include <functional>

// Where the RemoteDesktop portal's restore token lives between runs (the app's defaults).
struct RemoteDesktopPortalTokenStore {
    std::function<QString()> load;
    std::function<void(const QString&)> save;
};
