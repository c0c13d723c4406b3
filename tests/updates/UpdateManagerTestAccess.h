#pragma once

#include "updates/UpdateManager.h"

// Replaces the updater's clock and what it does once the new copy is in place.
class UpdateManagerTestAccess {
public:
    static void setClock(UpdateManager& manager, std::function<QDateTime()> clock)
    {
        manager.m_clock = std::move(clock);
    }
    static void setStartDetached(UpdateManager& manager, std::function<bool(const QString&, const QStringList&)> start)
    {
        manager.m_startDetached = std::move(start);
    }
    static void setQuit(UpdateManager& manager, std::function<void()> quit) { manager.m_quit = std::move(quit); }
};
