#pragma once

#include <QObject>

// Whether the computer can reach a network, as the system tells it: a start at login
// usually comes before the Wi-Fi has connected. Main thread.
class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False only when the system says no network is there; unknown counts as online.
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    // The system's answer changed (a network came or went).
    void onlineChanged(bool online);
};
