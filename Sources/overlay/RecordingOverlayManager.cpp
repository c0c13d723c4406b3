#include "overlay/RecordingOverlayManager.h"

#include <QMetaObject>

RecordingOverlayManager::RecordingOverlayManager(QObject* parent) : QObject(parent) {}

void RecordingOverlayManager::dismiss()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isEditMode = false;
            m_updateVersion.reset();
        },
        Qt::AutoConnection);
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
