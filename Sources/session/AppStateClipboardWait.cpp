#include "app/AppState.h"

#include "platform/Clipboard.h"
#include "platform/Logging.h"
#include "platform/TimerScheduler.h"
#include "session/ClipboardReadWait.h"

#include <QPointer>

Scheduler& AppState::scheduler() const
{
    return m_platform.scheduler ? *m_platform.scheduler : TimerScheduler::shared();
}

bool AppState::deferDeliveryForClipboardRead(quint64 runID, const TranscriptionPipelineHost::Delivery& delivery)
{
    // Only a delivery that saves the clipboard reads it; one that waited goes on regardless.
    if (!m_preserveClipboard || delivery.processing.finalTranscript.trimmed().isEmpty() ||
        m_clipboardReadWaitedRunID == runID)
        return false;
    const ClipboardReadWait wait(scheduler(), {m_platform.clipboard, m_platform.primarySelection});
    if (!wait.underWay())
        return false;
    // Writing the transcript now would take the clipboard from its owner mid-read and lose
    // what it holds. The overlay stays as it is meanwhile.
    qCInfo(lcRecording, "The clipboard's read made ahead is still under way; the paste waits for it");
    m_clipboardReadWaitedRunID = runID;
    m_deliveryAwaitingClipboardRead = std::make_pair(runID, delivery);
    QPointer<AppState> self(this);
    wait.whenDone(this, [self, runID, delivery] {
        if (!self)
            return;
        if (self->m_deliveryAwaitingClipboardRead && self->m_deliveryAwaitingClipboardRead->first == runID)
            self->m_deliveryAwaitingClipboardRead.reset();
        self->finishDeliveredRun(runID, delivery);
    });
    return true;
}
