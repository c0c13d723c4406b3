/*
 * Logs stages as nanoseconds on the steady clock, so subtracting two lines gives the time between
 * them.
 */
#include "platform/StartStages.h"

#include "platform/Logging.h"

#include <chrono>

void logStartStage(const char* stage)
{
    if (!lcApp().isDebugEnabled())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    qCDebug(lcApp, "Start stage %s at monotonic ns %lld", stage,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}
