/*
 * Holds the newest frame in memory and lets a generation count decide which scheduled wait may
 * write it, with flush() as the one path to the defaults.
 */
#include "settings/FrameAutosave.h"

#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <utility>

FrameAutosave::FrameAutosave(UserDefaults& defaults, QString key, Scheduler& scheduler, double restSeconds,
                             QObject* parent)
    : QObject(parent), m_defaults(defaults), m_key(std::move(key)), m_scheduler(scheduler), m_restSeconds(restSeconds)
{
}

FrameAutosave::~FrameAutosave()
{
    // The defaults must still exist here.
    flush();
}

void FrameAutosave::frameChanged(const QByteArray& frame)
{
    m_pending = frame;
    // Each change starts the rest anew; only the wait begun by the last one writes.
    const quint64 generation = ++m_generation;
    m_scheduler.schedule(m_restSeconds, this, [this, generation] {
        if (generation == m_generation)
            flush();
    });
}

void FrameAutosave::flush()
{
    if (!m_pending)
        return;
    // Emptied before writing, so a second flush() does nothing; an unchanged frame skips the
    // write.
    const QByteArray frame = *std::exchange(m_pending, std::nullopt);
    if (m_defaults.data(m_key) != frame)
        m_defaults.setData(m_key, frame);
}
