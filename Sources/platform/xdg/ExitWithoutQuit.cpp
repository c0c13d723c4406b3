#include "platform/xdg/ExitWithoutQuit.h"

#include "platform/Logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<std::function<void()>*> g_cleanUp{nullptr};

// Registered with on_exit (which hands over exit()'s status) when the clean-up is set, so
// that it runs before the exit hooks and static destructors registered earlier.
void runBeforeTheStaticsGo(int status, void*)
{
    std::function<void()>* cleanUp = g_cleanUp.exchange(nullptr);
    if (!cleanUp)
        return;
    qCWarning(lcApp, "The process is ending without a quit (exit status %d); keeping what it holds", status);
    (*cleanUp)();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

ExitWithoutQuit::ExitWithoutQuit(std::function<void()> cleanUp) : m_cleanUp(std::move(cleanUp))
{
    g_cleanUp.store(&m_cleanUp);
    if (::on_exit(runBeforeTheStaticsGo, nullptr) != 0)
        qCWarning(lcApp, "Could not register the clean-up for an exit without a quit");
}

void ExitWithoutQuit::comeBeforeStaticsMadeSoFar()
{
    // The clean-up runs once, from whichever registration exit() reaches first.
    if (::on_exit(runBeforeTheStaticsGo, nullptr) != 0)
        qCWarning(lcApp, "Could not register the clean-up for an exit without a quit again");
}

ExitWithoutQuit::~ExitWithoutQuit()
{
    std::function<void()>* mine = &m_cleanUp;
    g_cleanUp.compare_exchange_strong(mine, nullptr);
}
