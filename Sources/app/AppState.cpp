#include "app/AppState.h"

#include "app/RecordingStateFlag.h"
#include "app/SaveFailureNotice.h"
#include "audio/AudioRecorder.h"
#include "history/PipelineHistoryStore.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/AppPaths.h"
#include "platform/AudioInputDevices.h"
#include "platform/Logging.h"
#include "platform/Permissions.h"
#include "platform/PostToOwner.h"
#include "platform/UserDefaults.h"
#include "processing/AudioStorage.h"
#include "settings/PreferenceTable.h"
#include "updates/UpdateManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cstdio>

AppState::AppState(const Platform& platform, QObject* parent)
    : QObject(parent), m_platform(platform), m_defaults(*platform.defaults), m_settingsStorage(*platform.secrets)
{
    Q_ASSERT(platform.defaults && platform.secrets && platform.loginItems && platform.permissions &&
             platform.audioInputs);

    // Phase 1: every member takes its declared value. The constants and the runtime state
    // have theirs from their initialisers; a few preferences are read here already.
    loadPhaseOnePreferences();

    // Phase 1, step 4: the owned services, in declaration order.
    m_audioRecorder = std::make_unique<AudioRecorder>();
    m_overlayManager = std::make_unique<RecordingOverlayManager>(m_defaults, m_platform.overlayDesktop);
    // Opens the history database synchronously; recovers or falls back to memory by itself.
    m_pipelineHistoryStore = std::make_unique<PipelineHistoryStore>();

    // Phase 2, step 1: a legacy key nothing reads any more.
    m_defaults.remove(PreferenceTable::legacyForceHTTP2TranscriptionKey);

    // Phase 2, steps 2 and 3: the setup flag and the provider settings.
    loadProviderPreferences();

    // Phase 2, step 4: shortcuts. Escape is worth grabbing only while a transcription or a
    // toggle session could take it; the change signals fire before the value is stored, so
    // look again on the next turn.
    m_shortcutPreferences.load();
    const auto updateEscapeLater = [this] { postToOwner(this, [this] { updateEscapeKeyCapture(); }); };
    connect(this, &AppState::isTranscribingChanged, this, updateEscapeLater);
    connect(this, &AppState::isRecordingChanged, this, updateEscapeLater);

    // Phase 2, steps 5 and 6: texts, then the remaining preferences.
    loadTextPreferences();
    loadRemainingPreferences();

    // Phase 2, step 7: the permission states, without prompting.
    const bool accessibility = m_platform.permissions->isAccessibilityTrusted();
    const bool screenCapture = m_platform.permissions->screenCapturePreflight();

    // Phase 2, step 8: trim the history, then drop the removed runs' recordings.
    QStringList removedAudioFiles;
    const Result<QStringList> trimmed = m_pipelineHistoryStore->trim(maxPipelineHistoryCount);
    if (trimmed.ok()) {
        removedAudioFiles = trimmed.value();
    } else {
        std::printf("Failed to trim pipeline history during init: %s\n", qPrintable(trimmed.error()));
        std::fflush(stdout);
    }
    for (const QString& name : std::as_const(removedAudioFiles))
        AudioStorage::deleteAudioFile(name);

    // Phase 2, step 9: the history, newest first.
    QList<PipelineHistoryItem> history = m_pipelineHistoryStore->loadAllHistory();
    removeRecordingsWithoutRun();

    // Phase 2, step 10.
    loadSelectedMicrophone();

    // Phase 2, step 11.
    m_contextService = ::makeAppContextService(m_apiKey, m_apiBaseURL, m_customContextPrompt, m_contextModel,
                                               m_contextScreenshotMaxDimension);

    // Phase 2, step 12: the loaded values were stored without their change handlers; the
    // history, the permissions and the login-item state join them here.
    m_pipelineHistory = std::move(history);
    m_permissionRequests.setInitialFlags(accessibility, screenCapture);
    m_loginItem.loadStatus();

    // Phase 2, steps 13 to 15.
    precomputeMacros();
    refreshAvailableMicrophones();
    installAudioDeviceObservers();

    // Phase 2, step 16: shortcuts.
    m_shortcutPreferences.writeBackRepairedRecords();

    // Phase 2, step 17: the overlay's buttons. Each callback only posts to the main loop,
    // so the handler runs on a later turn, and does nothing once the state object is gone.
    const auto postToSelf = [self = QPointer<AppState>(this)](void (AppState::*handler)()) {
        return [self, handler] { postToOwner(self, [self, handler] { (self.data()->*handler)(); }); };
    };
    m_overlayManager->onStopButtonPressed = postToSelf(&AppState::handleOverlayStopButtonPressed);
    m_overlayManager->onUpdateOverlayPressed = postToSelf(&AppState::handleUpdateOverlayPressed);
    // An update pill still showing when an install begins would offer what the updater
    // now refuses: it goes.
    connect(&UpdateManager::shared(), &UpdateManager::updateStatusChanged, this, [this] {
        if (UpdateManager::shared().whyBusy() && m_overlayManager->phase() == OverlayPhase::updateAvailable)
            handleUpdateOverlayDismissedByUpdate();
    });

    // Phase 2, step 18: a flag file left by a process that quit while recording.
    RecordingStateFlag::write(false);

    // A preference the store could not write stays in memory and is tried again; the
    // user hears of it once, in the error row.
    m_saveFailureNotice =
        std::make_unique<SaveFailureNotice>(AppPaths::configBase(), [this](const QString& message, bool up) {
            if (up)
                setErrorMessage(message);
            else if (m_errorMessage == message)
                setErrorMessage(std::nullopt);
        });
    m_preferenceWritesWatch = connect(&m_defaults, &UserDefaults::lastWriteSucceededChanged, this,
                                      [this](bool written) { m_saveFailureNotice->preferencesWritten(written); });
    // A write-back above the store may have refused already.
    if (!m_defaults.lastWriteSucceeded())
        m_saveFailureNotice->preferencesWritten(false);
    // A quit within a restore's delay (a logout right after a paste) would leave the
    // transcript on the clipboard: the restores still waiting are done on the way out,
    // while the clipboards can still be written and handed to a clipboard manager.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_delivery.restoreClipboardsBeforeQuit();
            // A run delivered just before the quit keeps its row.
            for (const RowAfterDelivery& row : std::vector<RowAfterDelivery>(m_rowsAfterDelivery))
                storeRowAfterDelivery(row);
        });
}

AppState::~AppState()
{
    disconnect(m_preferenceWritesWatch);
    removeAudioDeviceObservers();
    // A start still waiting on a stuck microphone must not hold up the quit: the cancel
    // ends it at once, so the start worker the pool waits for returns, and a start not
    // yet begun never begins.
    if (m_recorderStartPool)
        m_recorderStartPool->clear();
    m_audioRecorder->cancelRecording();
    m_recorderStartPool.reset();
    removeRecordingsOfUnsavedHistory();
    RecordingStateFlag::write(false);
}

void AppState::endWithoutQuit()
{
    m_audioRecorder->closeForQuit();
    RecordingStateFlag::write(false);
    RecordingStateFlag::waitForPendingWrites();
}

// ----- Runtime state

// clang-format off
#define ZK_PUBLISHED_SETTER(Type, name, Name) \
    void AppState::set##Name(Type value) { publish(m_##name, value, &AppState::name##Changed); }
// clang-format on

ZK_PUBLISHED_SETTER(const QString&, mainWindowTab, MainWindowTab)
ZK_PUBLISHED_SETTER(bool, showSettingsSheet, ShowSettingsSheet)
ZK_PUBLISHED_SETTER(bool, isTranscribing, IsTranscribing)
ZK_PUBLISHED_SETTER(const QSet<QUuid>&, retryingItemIDs, RetryingItemIDs)
ZK_PUBLISHED_SETTER(const QString&, lastTranscript, LastTranscript)
ZK_PUBLISHED_SETTER(const std::optional<QString>&, errorMessage, ErrorMessage)
void AppState::setStatusText(const QString& value)
{
    // The trail of a dictation in the debug log.
    qCDebug(lcApp).noquote() << "Status:" << value;
    publish(m_statusText, value, &AppState::statusTextChanged);
}
ZK_PUBLISHED_SETTER(const std::optional<SettingsTab>&, selectedSettingsTab, SelectedSettingsTab)
ZK_PUBLISHED_SETTER(const QList<PipelineHistoryItem>&, pipelineHistory, PipelineHistory)
ZK_PUBLISHED_SETTER(const QList<AudioDevice>&, availableMicrophones, AvailableMicrophones)

#undef ZK_PUBLISHED_SETTER

void AppState::setIsRecording(bool value)
{
    const bool previous = m_isRecording;
    publish(m_isRecording, value, &AppState::isRecordingChanged);
    if (value != previous)
        RecordingStateFlag::write(value);
}

void AppState::setSelectedMicrophoneID(const QString& value)
{
    publish(m_selectedMicrophoneID, value, &AppState::selectedMicrophoneIDChanged);
    // Not checked against the device list: a missing device stays selected.
    m_defaults.setString(PreferenceTable::key(PreferenceTable::Preference::selectedMicrophoneID),
                         m_selectedMicrophoneID);
}

void AppState::loadSelectedMicrophone()
{
    m_selectedMicrophoneID =
        PreferenceTable::read(m_defaults, PreferenceTable::Preference::selectedMicrophoneID).toString();
}

// ----- Microphones

void AppState::refreshAvailableMicrophones()
{
    if (m_isRecording || m_audioRecorder->isRecording()) {
        m_needsMicrophoneRefreshAfterRecording = true;
        return;
    }
    m_needsMicrophoneRefreshAfterRecording = false;
    setAvailableMicrophones(AudioDevice::availableInputDevices(*m_platform.audioInputs));
}

void AppState::refreshAvailableMicrophonesIfNeeded()
{
    if (m_needsMicrophoneRefreshAfterRecording)
        refreshAvailableMicrophones();
}

void AppState::installAudioDeviceObservers()
{
    removeAudioDeviceObservers();
    // A device without audio (a camera) changes nothing. The context object drops the
    // connections with the state object.
    const auto handler = [this](bool hasAudio) {
        if (hasAudio)
            refreshAvailableMicrophones();
    };
    m_audioDeviceObservers.append(connect(m_platform.audioInputs, &AudioInputDevices::deviceConnected, this, handler));
    m_audioDeviceObservers.append(
        connect(m_platform.audioInputs, &AudioInputDevices::deviceDisconnected, this, handler));
}

void AppState::removeAudioDeviceObservers()
{
    for (const QMetaObject::Connection& c : std::as_const(m_audioDeviceObservers))
        disconnect(c);
    m_audioDeviceObservers.clear();
}

// ----- Overlay

void AppState::handleOverlayStopButtonPressed()
{
    // Only a toggle recording stops from the overlay; a hold recording ends with its key.
    if (m_isRecording && m_activeRecordingTriggerMode == RecordingTriggerMode::toggle)
        stopAndTranscribe();
}

void AppState::handleUpdateOverlayDismissedByUpdate()
{
    m_timedOverlays.clearPendingOverlayDismissToken();
    m_overlayManager->dismiss();
}

void AppState::handleUpdateOverlayPressed()
{
    m_timedOverlays.clearPendingOverlayDismissToken();
    m_overlayManager->dismiss();
    // A second hop, so the overlay's fade is queued before the alert can appear.
    postToOwner(this, [] {
        UpdateManager& updates = UpdateManager::shared();
        if (updates.updateAvailable())
            updates.showUpdateAlert();
    });
}
