#pragma once

#include "platform/NetworkReachability.h"

// Reachability through Qt's network information, on the first backend that reports it
// (NetworkManager's where it runs, else GLib's network monitor). Without one, it never
// changes and always counts as online: callers keep a timer of their own.
class QtNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    explicit QtNetworkReachability(QObject* parent = nullptr);

    bool isOnline() const override;
    // The backend in use; empty when none loaded.
    QString backendName() const;
};
