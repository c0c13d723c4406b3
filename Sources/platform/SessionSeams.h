#pragma once

#include <QString>

#include <functional>
#include <optional>

struct AppSelectionSnapshot;
class AudioRecorderError;

// The three permission alerts a dictation's start gates raise.
enum class PermissionAlert { accessibility, microphone, screenshot };

// Steps of a dictation that reach the desktop or the sound server directly, for a test to
// stand in for. The application leaves every one unset (or hands in none at all): the
// state then does its own step. Read at each use, so a test may change one mid-run.
struct SessionSeams {
    // Unset: the real modal alerts.
    std::function<void(PermissionAlert alert, const QString& message)> permissionAlertPresenter;
    // The frontmost application's selection at a key press. Unset: the desktop's
    // frontmost window, read through the platform's window reader.
    std::function<AppSelectionSnapshot()> selectionSnapshotProvider;
    // Starts capture on a worker thread. Unset: the recorder's own start.
    std::function<std::optional<AudioRecorderError>(const QString& deviceUID)> recorderStarter;
};
