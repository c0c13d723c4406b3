#pragma once

#include "platform/NetworkReachability.h"

// Reachability through Qt's network information, on the first backend that reports it
// (NetworkManager's where it runs, else GLib's network monitor). Without one, it never
// changes and always counts as online: callers keep a timer of their own.
class QtNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    // `later`: nothing is loaded until watch(); until then it counts as online and
    // announces nothing. Loading a backend asks the system bus, which a start need not
    // wait for.
    enum class Start { now, later };
    explicit QtNetworkReachability(Start start = Start::now, QObject* parent = nullptr);

    // Loads the backend and follows its answers; once, later calls do nothing.
    void watch();
    bool isOnline() const override;
    // The backend in use; empty when none loaded.
    QString backendName() const;

private:
    bool m_watching = false;
};
