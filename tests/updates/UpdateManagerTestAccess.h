/*
 * Lets tests reach into an UpdateManager that already exists: some functions swap a callback it
 * holds, the others hand a value to the manager's own setter, and no state is kept here.
 */
#pragma once

#include "updates/UpdateManager.h"

// Replaces the updater's clock and what it does once the new copy is in place.
class UpdateManagerTestAccess {
public:
    static void setClock(UpdateManager& manager, std::function<QDateTime()> clock)
    {
        // The manager keeps the callback, so whatever it captures by reference must live as long
        // as the manager can call it; the same goes for the other callbacks.
        manager.m_clock = std::move(clock);
    }
    static void setStartDetached(UpdateManager& manager,
                                 std::function<std::optional<qint64>(const QString&, const QStringList&)> start)
    {
        manager.m_startDetached = std::move(start);
    }
    static void setQuit(UpdateManager& manager, std::function<void()> quit) { manager.m_quit = std::move(quit); }
    static void setProcessIdentity(UpdateManager& manager, std::function<QString(qint64)> identity)
    {
        manager.m_processIdentity = std::move(identity);
    }
    static void setReclaimInstance(UpdateManager& manager, std::function<bool()> reclaim)
    {
        // Replaces one field of the environment given at construction; the others, releaseInstance
        // among them, stay as they were.
        manager.m_env.reclaimInstance = std::move(reclaim);
    }
    static void setRunUnderWay(UpdateManager& manager, std::function<bool()> runUnderWay)
    {
        manager.m_env.runUnderWay = std::move(runUnderWay);
    }
    // The published state as a view sees it, set directly.
    static void setUpdateAvailable(UpdateManager& manager, bool value) { manager.setUpdateAvailable(value); }
    static void setLatest(UpdateManager& manager, std::optional<GitHubRelease> release, const QString& version)
    {
        // The version is passed on separately and not compared with the release here, so the
        // caller must keep the two consistent.
        manager.setLatest(std::move(release), version, {});
    }
    static void setUpdateStatus(UpdateManager& manager, UpdateStatus status) { manager.setUpdateStatus(status); }
    static void setDownloadProgress(UpdateManager& manager, std::optional<double> progress)
    {
        // nullopt is distinct from 0.0: the test copy's log shows "-" for the first and "0" for
        // the second.
        manager.setDownloadProgress(progress);
    }
};
