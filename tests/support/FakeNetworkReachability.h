#pragma once

#include "platform/NetworkReachability.h"

// Network news a test gives by hand.
class FakeNetworkReachability : public NetworkReachability {
public:
    bool isOnline() const override { return m_online; }
    void setOnline(bool online)
    {
        m_online = online;
        Q_EMIT onlineChanged(online);
    }

private:
    bool m_online = false;
};
