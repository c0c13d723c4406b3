/*
 * Setters compare first and signal only real changes, so repeating a value costs no repaint. Most
 * go through assign(), which announces the coming change and stores the value, and then emit
 * `changed` themselves; the audio level takes its own path with its own signal.
 */
#include "overlay/RecordingOverlayState.h"

RecordingOverlayState::RecordingOverlayState(QObject* parent) : QObject(parent) {}

template <typename T> bool RecordingOverlayState::assign(T& field, const T& value)
{
    // Returning false tells the setter to stay silent, so both signals are skipped together.
    if (field == value)
        return false;
    Q_EMIT aboutToChange();
    field = value;
    return true;
}

void RecordingOverlayState::setPhase(OverlayPhase phase)
{
    if (assign(m_phase, phase))
        Q_EMIT changed();
}

void RecordingOverlayState::setAudioLevel(float level)
{
    // A NaN never equals itself; store it once and let the drawing treat it as silence.
    if (m_audioLevel == level || (level != level && m_audioLevel != m_audioLevel))
        return;
    // Sent while audioLevel() still returns the old value.
    Q_EMIT aboutToChange();
    m_audioLevel = level;
    Q_EMIT audioLevelChanged(level);
}

void RecordingOverlayState::setRecordingTriggerMode(RecordingTriggerMode mode)
{
    if (assign(m_recordingTriggerMode, mode))
        Q_EMIT changed();
}

void RecordingOverlayState::setIsCommandMode(bool value)
{
    if (assign(m_isCommandMode, value))
        Q_EMIT changed();
}

void RecordingOverlayState::setUpdateVersion(const QString& version)
{
    if (assign(m_updateVersion, version))
        Q_EMIT changed();
}

void RecordingOverlayState::setIsCompact(bool value)
{
    if (assign(m_isCompact, value))
        Q_EMIT changed();
}
