#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <optional>

// What decides whether system-wide shortcut monitoring runs, and how far its last start
// has come; only ShortcutMonitoring reads and writes it.
struct ShortcutMonitoringState {
    bool shouldMonitorHotkeys = false;
    bool isCapturingShortcut = false;
    bool isAwaitingMicrophonePermission = false;
    bool isRunningSetupTest = false;
    // The copy this process replaced, whose keys may still be grabbed.
    std::optional<qint64> replacedProcess;
    bool hotkeyMonitoringSettled = false;
    quint64 grabRetryGeneration = 0;
    QElapsedTimer grabRetrySince;
    QElapsedTimer replacedProcessEndedSince;
};
