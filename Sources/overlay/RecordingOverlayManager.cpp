#include "overlay/RecordingOverlayManager.h"

#include <QMetaObject>

#include <algorithm>

RecordingOverlayManager::RecordingOverlayManager(QObject* parent) : QObject(parent) {}

void RecordingOverlayManager::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::AutoConnection);
}

void RecordingOverlayManager::show(Phase phase, RecordingTriggerMode mode, bool isCommandMode)
{
    m_triggerMode = mode;
    m_isEditMode = isCommandMode;
    m_phase = phase;
    Q_EMIT stateChanged();
}

void RecordingOverlayManager::setRecordingTriggerMode(RecordingTriggerMode mode, bool /*animated*/)
{
    onMain([this, mode] {
        m_triggerMode = mode;
        Q_EMIT stateChanged();
    });
}

void RecordingOverlayManager::showInitializing(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] {
        m_audioLevel = 0;
        show(Phase::initializing, mode, isCommandMode);
        Q_EMIT audioLevelChanged(0);
    });
}

void RecordingOverlayManager::showRecording(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] {
        m_audioLevel = 0;
        show(Phase::recording, mode, isCommandMode);
        Q_EMIT audioLevelChanged(0);
    });
}

void RecordingOverlayManager::transitionToRecording(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] { show(Phase::recording, mode, isCommandMode); });
}

void RecordingOverlayManager::updateAudioLevel(float level)
{
    onMain([this, level] {
        // A level outside 0...1 (or not a number) would draw outside the waveform.
        m_audioLevel = level > 0 ? std::min(level, 1.0f) : 0.0f;
        Q_EMIT audioLevelChanged(m_audioLevel);
    });
}

void RecordingOverlayManager::showTranscribing()
{
    onMain([this] {
        m_phase = Phase::transcribing;
        Q_EMIT stateChanged();
    });
}

void RecordingOverlayManager::showFailureIndicator()
{
    onMain([this] {
        m_phase = Phase::failure;
        Q_EMIT stateChanged();
    });
}

void RecordingOverlayManager::showUpdateAvailable(const QString& version)
{
    onMain([this, version] {
        m_updateVersion = version;
        m_phase = Phase::updateAvailable;
        Q_EMIT stateChanged();
    });
}

void RecordingOverlayManager::dismiss()
{
    onMain([this] {
        m_isEditMode = false;
        m_updateVersion.reset();
        m_phase = Phase::hidden;
        Q_EMIT stateChanged();
    });
}

void RecordingOverlayManager::pressStopButton()
{
    if (onStopButtonPressed)
        onStopButtonPressed();
}

void RecordingOverlayManager::pressUpdatePill()
{
    if (onUpdateOverlayPressed)
        onUpdateOverlayPressed();
}
