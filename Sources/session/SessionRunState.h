#pragma once

#include "context/AppSelectionSnapshot.h"
#include "shortcuts/RecordingTriggerMode.h"

#include <QMetaObject>
#include <QtGlobal>

#include <optional>

// The state of one dictation run that only the session's own steps read and write
// (session/AppStateSession.cpp, session/AppStateRecording.cpp).
struct SessionRunState {
    // Each delayed start, initialising timer and recording has its own number; a timer or
    // a worker's answer whose number is no longer current does nothing.
    quint64 pendingShortcutStartSerial = 0;
    quint64 recordingInitializationSerial = 0;
    quint64 recordingGeneration = 0; // the number of the latest start
    bool overlayShownForRecording = false;
    std::optional<bool> activeAudioInterruption; // muted for this dictation: was it muted before
    bool automaticTerminationDisabled = false;
    bool hasShownScreenshotPermissionAlert = false;
    QMetaObject::Connection audioLevelConnection;
    // The start parked behind the first microphone prompt.
    std::optional<RecordingTriggerMode> pendingMicrophonePermissionTriggerMode;
    std::optional<AppSelectionSnapshot> pendingMicrophonePermissionSelectionSnapshot;
    std::optional<bool> pendingMicrophonePermissionManualCommandRequested;
};
