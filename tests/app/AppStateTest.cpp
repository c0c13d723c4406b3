/*
 * Drives a real AppState over fake platform services and checks what it reads, writes and
 * announces. AppStateHarness supplies the fakes, and make() builds the state from them, so a test
 * sets stored values and service answers first when construction is to see them, then counts calls
 * and saves afterwards. Flag file changes are queued and need waitForPendingWrites() before the
 * disk is read, and the overlay's dismissal needs turns of the event loop. AppStateTestAccess
 * reaches internals that have no public getter.
 */
#include "app/AppState.h"
#include "app/SaveFailureNotice.h"
#include "history/PipelineHistoryStore.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/AppPaths.h"
#include "processing/AudioStorage.h"
#include "settings/PreferenceTable.h"
#include "support/AppStateHarness.h"
#include "support/OverlayFlush.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// Spells the path out instead of asking RecordingStateFlag, so a change of location shows up here.
// It is worked out on each call and follows the home folder then in force.
QString flagFile()
{
    return AppPaths::applicationSupportBase() + QStringLiteral("/ZerbKorvel/is-recording");
}

// A file that can't be opened gives a null string, which compares equal to the text of an empty
// file. Tests that care about absence therefore use QFile::exists.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// A login item whose status flips every time it is read and whose calls always fail:
// the worst case for the launch-at-login correction.
class FlippingLoginItem : public FakeLoginItemService {
public:
    // The flag turns before it is used: starting from false, the first read says NotRegistered,
    // the second Enabled, and so on. It is mutable because status() is const.
    ItemStatus status() const override
    {
        flipped = !flipped;
        return flipped ? ItemStatus::NotRegistered : ItemStatus::Enabled;
    }
    mutable bool flipped = false;
};

} // namespace

TEST(AppStateConstruction, NewObjectStartsWithTheDeclaredRuntimeValues)
{
    AppStateHarness h;
    // The two permissions get opposite answers, so a state that mixed them up would fail below.
    h.permissions.accessibility = false;
    h.permissions.screenCapture = true;
    AppState& s = h.make();

    EXPECT_EQ(s.mainWindowTab(), "home");
    EXPECT_FALSE(s.showSettingsSheet());
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.isTranscribing());
    EXPECT_EQ(s.statusText(), "Ready");
    EXPECT_EQ(s.runInspection().debugStatusMessage(), "Idle");
    EXPECT_EQ(s.runInspection().lastContextScreenshotStatus(), "No screenshot");
    ASSERT_TRUE(s.selectedSettingsTab().has_value());
    EXPECT_EQ(*s.selectedSettingsTab(), SettingsTab::general);
    EXPECT_FALSE(s.errorMessage().has_value());
    EXPECT_FALSE(s.shortcutMonitoring().hotkeyMonitoringErrorMessage().has_value());
    EXPECT_FALSE(s.runInspection().lastContextScreenshotDataURL().has_value());
    EXPECT_TRUE(s.retryingItemIDs().isEmpty());
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    // Read once, without prompting.
    EXPECT_FALSE(s.permissionRequests().hasAccessibility());
    EXPECT_TRUE(s.permissionRequests().hasScreenRecordingPermission());
    // One check each proves that construction asks the platform once and that the getters above
    // return the stored answer instead of asking again.
    EXPECT_EQ(h.permissions.accessibilityChecks, 1);
    EXPECT_EQ(h.permissions.screenCaptureChecks, 1);
}

TEST(AppStateConstruction, WritesNothingBackAndTouchesNoLoginItem)
{
    AppStateHarness h;
    // Starting from Enabled is the telling case: if construction took the status over through the
    // ordinary setter, that would register the item again and registerCalls would be 1.
    h.loginItems.currentStatus = LoginItemService::ItemStatus::Enabled;
    AppState& s = h.make();

    EXPECT_TRUE(s.loginItem().launchAtLogin());
    EXPECT_EQ(h.loginItems.registerCalls, 0);
    EXPECT_EQ(h.loginItems.unregisterCalls, 0);
    EXPECT_EQ(h.secrets.writeCount, 0);
    EXPECT_EQ(h.secrets.removeCount, 0);
    // Only the shortcut records are repaired and written at start-up.
    const QStringList allowed{PreferenceTable::holdShortcutKey, PreferenceTable::toggleShortcutKey,
                              PreferenceTable::savedHoldCustomShortcutKey,
                              PreferenceTable::savedToggleCustomShortcutKey};
    for (const QString& key : h.stored().keys())
        EXPECT_TRUE(allowed.contains(key)) << "construction wrote " << key.toStdString();
}

TEST(AppStateConstruction, LaunchAtLoginIsTrueOnlyForAnEnabledLoginItem)
{
    using S = LoginItemService::ItemStatus;
    for (const auto& [status, expected] :
         {std::pair{S::Enabled, true}, {S::NotRegistered, false}, {S::RequiresApproval, false}, {S::NotFound, false}}) {
        // Each status gets its own harness and is set before make(), because construction is the
        // read under test.
        AppStateHarness h;
        h.loginItems.currentStatus = status;
        EXPECT_EQ(h.make().loginItem().launchAtLogin(), expected) << int(status);
    }
}

TEST(AppStateConstruction, RemovesTheLegacyHTTP2Key)
{
    // The second key is there to show that the clean-up removes just the old one and leaves an
    // unrelated preference with its value.
    AppStateHarness present({{QStringLiteral("force_http2_transcription"), true},
                             {QStringLiteral("output_language"), QStringLiteral("de")}});
    present.make();
    EXPECT_FALSE(present.stored().contains(QStringLiteral("force_http2_transcription")));
    EXPECT_EQ(present.stored().value(QStringLiteral("output_language")).toString(), "de");
}

TEST(AppStateConstruction, TrimsTheHistoryToTwentyRunsAndDeletesTheRemovedRecordings)
{
    AppStateHarness h;
    // The recordings below are opened straight in this folder. QFile creates no folders, so the
    // folder has to exist by then.
    const QString audioFolder = AudioStorage::audioStorageDirectory();
    {
        PipelineHistoryStore store;
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // Timestamps rise by one second per run, so run 24 is the newest and run 0 the oldest.
        for (int i = 0; i < 25; ++i) {
            PipelineHistoryItem::Fields f;
            f.timestamp = base.addSecs(i);
            f.rawTranscript = QStringLiteral("run %1").arg(i);
            f.audioFileName = QStringLiteral("run-%1.wav").arg(i);
            // The limit of 100 keeps append() from trimming the 25 runs itself, which leaves that
            // work to the construction of AppState.
            ASSERT_TRUE(store.append(PipelineHistoryItem(f), 100).ok());
            // The oldest run's recording is already gone: its removal must stay silent.
            if (i != 0) {
                QFile audio(audioFolder + QStringLiteral("/run-%1.wav").arg(i));
                ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
            }
        }
    }
    // The filling store has gone out of scope by now, so the state loads the runs through a store
    // of its own.
    AppState& s = h.make();

    ASSERT_EQ(s.pipelineHistory().size(), 20);
    // The history is newest first: 25 runs less the 5 oldest leaves run 24 at the front and run 5
    // at the back.
    EXPECT_EQ(s.pipelineHistory().first().rawTranscript(), "run 24");
    EXPECT_EQ(s.pipelineHistory().last().rawTranscript(), "run 5");
    // Starts at 1 because run 0 never had a file. Files 1 to 4 have to go with their runs, and 5
    // to 24 have to stay.
    for (int i = 1; i < 25; ++i) {
        const bool kept = i >= 5;
        EXPECT_EQ(QFile::exists(audioFolder + QStringLiteral("/run-%1.wav").arg(i)), kept) << i;
    }
}

// Recordings left by runs that were never stored (a refused write, a database set aside,
// an earlier history kept only in memory) go at start; the stored runs' stay, and so does
// anything in the folder that is not one of the app's recordings.
TEST(AppStateConstruction, RemovesRecordingsThatNoStoredRunNames)
{
    AppStateHarness h;
    const QString audioFolder = AudioStorage::audioStorageDirectory();
    // The first two names have the same UUID form, so only the stored run tells them apart. The
    // third is named by no run either, but lacks that form, and that alone has to protect it.
    const QString named = QStringLiteral("11111111-2222-4333-8444-555555555555.wav");
    const QString orphan = QStringLiteral("66666666-7777-4888-9999-AAAAAAAAAAAA.wav");
    const QString foreign = QStringLiteral("kept-by-the-user.wav");
    {
        PipelineHistoryStore store;
        PipelineHistoryItem::Fields f;
        f.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        f.audioFileName = named;
        ASSERT_TRUE(store.append(PipelineHistoryItem(f), 100).ok());
    }
    // The files stay empty, since the clean-up is expected to decide by name.
    for (const QString& name : {named, orphan, foreign}) {
        QFile audio(audioFolder + QLatin1Char('/') + name);
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    }
    h.make();
    EXPECT_TRUE(QFile::exists(audioFolder + QLatin1Char('/') + named));
    EXPECT_FALSE(QFile::exists(audioFolder + QLatin1Char('/') + orphan));
    EXPECT_TRUE(QFile::exists(audioFolder + QLatin1Char('/') + foreign));
}

// ----- Observation rule

namespace {

// Checks that an assignment announces itself, then hands the new value to the change
// signal while the getter still gives the old value, then stores it.
template <typename T, typename Getter, typename Setter, typename Signal>
void expectAnnouncedBeforeStored(AppState& s, Getter get, Setter set, Signal changed, const T& newValue)
{
    // The new value has to differ from this one. Otherwise "old" and "new" would look alike in the
    // callbacks and the final check would pass without any store.
    const T before = (s.*get)();
    QStringList events;
    // This signal carries no value, so the handler compares the getter with the earlier value to
    // see whether the store has already happened.
    const auto c1 = QObject::connect(&s, &AppState::objectWillChange, [&] {
        events << ((s.*get)() == before ? QStringLiteral("will:old") : QStringLiteral("will:new"));
    });
    const auto c2 = QObject::connect(&s, changed, [&](const auto& v) {
        events << ((s.*get)() == before && T(v) == newValue ? QStringLiteral("changed:old") : QStringLiteral("bad"));
    });
    // std::invoke calls a member function pointer and a plain lambda in the same way, which lets
    // the API key case below pass a lambda as its setter.
    std::invoke(set, s, newValue);
    // Both handlers capture local variables by reference, so they have to be disconnected before
    // this function returns. The state lives on and is used for the next property.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // More than two events are allowed, since a setter may change other properties that announce
    // themselves too. Only the first two are fixed in content and order.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.at(0), "will:old");
    EXPECT_EQ(events.at(1), "changed:old");
    EXPECT_EQ((s.*get)(), newValue);
}

} // namespace

// Covers properties of different kinds, among them text, sets, optionals, a float and a list,
// because each setter has to keep the order announce, signal, store. A handler that needs the new
// value must take it from the signal's argument, as the getter still returns the old one.
TEST(AppStateObservation, SubscribersSeeTheOldValueInsideTheirCallback)
{
    AppStateHarness h;
    AppState& s = h.make();
    expectAnnouncedBeforeStored(s, &AppState::statusText, &AppState::setStatusText, &AppState::statusTextChanged,
                                QStringLiteral("Recording"));
    expectAnnouncedBeforeStored(s, &AppState::retryingItemIDs, &AppState::setRetryingItemIDs,
                                &AppState::retryingItemIDsChanged, QSet<QUuid>{QUuid::createUuid()});
    expectAnnouncedBeforeStored(s, &AppState::errorMessage, &AppState::setErrorMessage, &AppState::errorMessageChanged,
                                std::optional<QString>(QStringLiteral("Microphone missing")));
    expectAnnouncedBeforeStored(s, &AppState::selectedMicrophoneID, &AppState::setSelectedMicrophoneID,
                                &AppState::selectedMicrophoneIDChanged, QStringLiteral("usb-mic"));
    expectAnnouncedBeforeStored(
        s, &AppState::apiKey, [](AppState& state, const QString& key) { state.setApiKey(key); },
        &AppState::apiKeyChanged, QStringLiteral("sk-new"));
    expectAnnouncedBeforeStored(s, &AppState::soundVolume, &AppState::setSoundVolume, &AppState::soundVolumeChanged,
                                0.25f);
    expectAnnouncedBeforeStored(s, &AppState::voiceMacros, &AppState::setVoiceMacros, &AppState::voiceMacrosChanged,
                                QList<VoiceMacro>{VoiceMacro{QUuid::createUuid(), "sig", "Best regards"}});
}

// Setters have no shortcut for an equal value. Code that assigns in a loop or from a handler of
// the same signal therefore causes a save and two signals each time.
TEST(AppStateObservation, AssigningTheCurrentValueNotifiesAndWritesAgain)
{
    AppStateHarness h;
    AppState& s = h.make();
    QSignalSpy will(&s, &AppState::objectWillChange);
    QSignalSpy changed(&s, &AppState::preserveClipboardChanged);
    // Construction may already have saved repaired shortcut records, so the count is compared with
    // this starting point and not with zero.
    const int savesBefore = h.defaults.storage->saveCount;

    // Whatever the value was before, the second call assigns one that is already set, so two saves
    // and two announcements prove the rule.
    s.setPreserveClipboard(true);
    s.setPreserveClipboard(true);

    EXPECT_EQ(will.count(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(h.defaults.storage->saveCount, savesBefore + 2);
}

// ----- Recording-state flag file

TEST(AppStateRecordingFlag, FollowsIsRecordingAndKeepsTheFirstStartTime)
{
    AppStateHarness h;
    AppState& s = h.make();
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    s.setIsRecording(true);
    RecordingStateFlag::waitForPendingWrites();
    const QString first = readFile(flagFile());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]+$")).match(first).hasMatch()) << first.toStdString();
    // The file holds seconds since 1970 with a fraction, hence the division by 1000 above. The 5
    // seconds leave room for a slow machine.
    EXPECT_NEAR(first.toDouble(), before, 5.0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(flagFile()).constData(), &st), 0);
    // The mask drops the file type bits. What remains has to be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Already recording: nothing is written, the first start time stays.
    s.setIsRecording(true);
    RecordingStateFlag::waitForPendingWrites();
    // Compared as text, so even a start time rewritten a moment later would be noticed.
    EXPECT_EQ(readFile(flagFile()), first);

    s.setIsRecording(false);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(flagFile()));
}

TEST(AppStateRecordingFlag, QuickTrueThenFalseLeavesNoFile)
{
    AppStateHarness h;
    AppState& s = h.make();
    // There is no wait between the two calls, so both changes may be queued together. They have to
    // be carried out in the order asked, or the file would be left behind.
    s.setIsRecording(true);
    s.setIsRecording(false);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(flagFile()));
}

TEST(AppStateRecordingFlag, ConstructionAndTearDownRemoveALeftOverFile)
{
    AppStateHarness h;
    QDir().mkpath(QFileInfo(flagFile()).path());
    {
        QFile stale(flagFile());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("1700000000.0");
    }
    // A file left by a run that ended abruptly would claim a recording that isn't there, so a new
    // state clears it before any recording starts.
    h.make();
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(flagFile()));

    h.state->setIsRecording(true);
    // The state is destroyed while it still says it is recording. Tear-down has to queue the
    // removal itself, as nobody calls setIsRecording(false).
    h.state.reset();
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(flagFile()));
}

// ----- Launch at login

TEST(AppStateLaunchAtLogin, EveryAssignmentRegistersOrUnregisters)
{
    using S = LoginItemService::ItemStatus;
    // The call counts are running totals over all the steps, not counts per step.
    struct Step {
        bool assigned;
        S statusAfter; // what the login item then says
        int registerCalls, unregisterCalls;
    };
    // Each assignment is written to the login item, even one that keeps the value.
    const Step steps[] = {{true, S::Enabled, 1, 0},
                          {true, S::Enabled, 2, 0},
                          {false, S::NotRegistered, 2, 1},
                          {false, S::NotRegistered, 2, 2},
                          {true, S::Enabled, 3, 2}};
    AppStateHarness h;
    AppState& s = h.make();
    QSignalSpy changed(&s.loginItem(), &LaunchAtLogin::launchAtLoginChanged);
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        // Set behind the state's back before each write: only the write itself can fix it.
        h.loginItems.currentStatus = step.assigned ? S::NotRegistered : S::Enabled;
        s.loginItem().setLaunchAtLogin(step.assigned);
        EXPECT_EQ(s.loginItem().launchAtLogin(), step.assigned);
        EXPECT_EQ(h.loginItems.currentStatus, step.statusAfter);
        EXPECT_EQ(h.loginItems.registerCalls, step.registerCalls);
        EXPECT_EQ(h.loginItems.unregisterCalls, step.unregisterCalls);
        EXPECT_EQ(changed.count(), n) << "every assignment announces";
    }
}

TEST(AppStateLaunchAtLogin, AFailedRegistrationFollowsTheReReadStatus)
{
    struct Case {
        const char* name;
        LoginItemService::ItemStatus statusAfterFailure;
        bool expected;
        int unregisterCalls;
    };
    // In the first case the status read after the failure contradicts the assigned true, so false
    // is assigned in turn, and that assignment makes the one unregister call. In the second case
    // the status agrees with true and nothing more is done.
    for (const Case& c :
         {Case{"status not enabled: corrected to false", LoginItemService::ItemStatus::NotRegistered, false, 1},
          Case{"status enabled: stays true", LoginItemService::ItemStatus::Enabled, true, 0}}) {
        AppStateHarness h;
        AppState& s = h.make();
        // Both are set after make(), so that construction still sees the harness's normal status
        // and only the assignment meets the failure.
        h.loginItems.failRegister = true;
        h.loginItems.currentStatus = c.statusAfterFailure;
        s.loginItem().setLaunchAtLogin(true);
        EXPECT_EQ(s.loginItem().launchAtLogin(), c.expected) << c.name;
        EXPECT_EQ(h.loginItems.registerCalls, 1) << c.name;
        EXPECT_EQ(h.loginItems.unregisterCalls, c.unregisterCalls) << c.name;
    }
}

TEST(AppStateLaunchAtLogin, RefreshFollowsAChangeMadeOutsideOnlyWhenItDiffers)
{
    AppStateHarness h;
    AppState& s = h.make();
    // Nothing has changed since construction, so this refresh has to end without an assignment,
    // which would show up as a register or unregister call.
    s.loginItem().refreshLaunchAtLoginStatus();
    EXPECT_EQ(h.loginItems.registerCalls + h.loginItems.unregisterCalls, 0);

    h.loginItems.currentStatus = LoginItemService::ItemStatus::Enabled; // enabled in the desktop's settings
    s.loginItem().refreshLaunchAtLoginStatus();
    EXPECT_TRUE(s.loginItem().launchAtLogin());
    EXPECT_EQ(h.loginItems.registerCalls, 1); // the assignment registers once more
}

TEST(AppStateLaunchAtLogin, AStatusThatKeepsFlippingGetsOneCorrectionOnly)
{
    AppStateHarness h;
    FlippingLoginItem loginItems;
    Platform p = h.platform();
    // The platform description is copied and its login item replaced, so this state talks to the
    // flipping item and not to the harness's own.
    p.loginItems = &loginItems;
    h.state = std::make_unique<AppState>(p);
    loginItems.failRegister = true;
    loginItems.failUnregister = true;
    // Construction may have read the status any number of times. The reset makes the next read
    // answer NotRegistered.
    loginItems.flipped = false;
    // The register call fails and the status reads NotRegistered, so the value is corrected to
    // false. That unregister call fails as well, and a further read would say Enabled. Following
    // it would start the cycle again, so the correction must not lead to another one.
    h.state->loginItem().setLaunchAtLogin(true);
    EXPECT_EQ(loginItems.registerCalls, 1);
    EXPECT_EQ(loginItems.unregisterCalls, 1);
    EXPECT_FALSE(h.state->loginItem().launchAtLogin());
    // loginItems was declared after the harness and is destroyed before it. Without this reset the
    // state would outlive the item it points to.
    h.state.reset();
}

// ----- Microphone choice and list

TEST(AppStateMicrophones, ChoiceIsStoredOnEveryAssignmentEvenForAMissingDevice)
{
    AppStateHarness h({{QStringLiteral("selected_microphone_id"), QStringLiteral("usb-1")}});
    AppState& s = h.make();
    EXPECT_EQ(s.selectedMicrophoneID(), "usb-1");

    const int saves = h.defaults.storage->saveCount;
    // The fake has no such device, yet the choice is kept, so a microphone that is unplugged for a
    // while does not lose its place as the chosen one.
    s.setSelectedMicrophoneID(QStringLiteral("not-connected"));
    s.setSelectedMicrophoneID(QStringLiteral("not-connected"));
    EXPECT_EQ(s.selectedMicrophoneID(), "not-connected");
    EXPECT_EQ(h.stored().value(QStringLiteral("selected_microphone_id")).toString(), "not-connected");
    // The second assignment repeats the value and still saves, hence two saves.
    EXPECT_EQ(h.defaults.storage->saveCount, saves + 2);
}

TEST(AppStateMicrophones, FreshInstallationUsesTheDefaultInput)
{
    AppStateHarness h;
    EXPECT_EQ(h.make().selectedMicrophoneID(), "default");
}

TEST(AppStateMicrophones, DeviceChangesRefreshTheListExceptDuringARecording)
{
    AppStateHarness h;
    h.audioInputs.devices = {{QStringLiteral("b"), QStringLiteral("Beta"), true}};
    AppState& s = h.make();
    ASSERT_EQ(s.availableMicrophones().size(), 1);

    h.audioInputs.connectDevice({QStringLiteral("a"), QStringLiteral("Alpha"), true});
    ASSERT_EQ(s.availableMicrophones().size(), 2);
    // Alpha was connected after Beta and still comes first, so the list does not simply follow the
    // order of connection.
    EXPECT_EQ(s.availableMicrophones().first().name, "Alpha");

    // A camera carries no audio: the list is not even read.
    const int lists = h.audioInputs.listCalls;
    Q_EMIT h.audioInputs.deviceConnected(false);
    EXPECT_EQ(h.audioInputs.listCalls, lists);

    s.setIsRecording(true);
    // The list stays at two entries during the recording, and the change is only remembered as a
    // refresh still to be done.
    h.audioInputs.connectDevice({QStringLiteral("c"), QStringLiteral("Gamma"), true});
    EXPECT_EQ(s.availableMicrophones().size(), 2);
    EXPECT_TRUE(AppStateTestAccess::needsMicrophoneRefreshAfterRecording(s));

    s.setIsRecording(false);
    // The spy starts after the recording has ended, and one refresh is still counted. So ending
    // the recording does not refresh by itself: a later call to
    // refreshAvailableMicrophonesIfNeeded() does, and it clears the mark, which makes the second
    // call do nothing.
    QSignalSpy refreshed(&s, &AppState::availableMicrophonesChanged);
    s.refreshAvailableMicrophonesIfNeeded();
    s.refreshAvailableMicrophonesIfNeeded();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(s.availableMicrophones().size(), 3);
}

TEST(AppStateMicrophones, InstallingObserversTwiceKeepsOneRegistrationPerNotification)
{
    AppStateHarness h;
    AppState& s = h.make();
    // make() has already installed the observers, so this is the second time. If connections piled
    // up, the one device connected below would announce the list twice.
    AppStateTestAccess::installAudioDeviceObservers(s);
    QSignalSpy refreshed(&s, &AppState::availableMicrophonesChanged);
    h.audioInputs.connectDevice({QStringLiteral("a"), QStringLiteral("Alpha"), true});
    EXPECT_EQ(refreshed.count(), 1);
    // The disconnect signal is registered separately, so it gets its own check for a doubled
    // connection.
    Q_EMIT h.audioInputs.deviceDisconnected(true);
    EXPECT_EQ(refreshed.count(), 2);
}

// ----- Overlay

TEST(AppStateOverlay, UpdatePillClosesTheOverlayOnALaterTurnOfTheLoop)
{
    AppStateHarness h;
    AppState& s = h.make();
    s.overlayManager().showUpdateAvailable(QStringLiteral("2.0"));
    EXPECT_EQ(overlay(s).updateVersion(), "2.0");
    // A token is planted so that the test can see the dismissal clear it. Left in place, it would
    // stand for a dismissal that is still due.
    AppStateTestAccess::pendingOverlayDismissToken(s) = QUuid::createUuid();

    s.overlayManager().pressUpdatePill();
    // Never inside the button's own action.
    EXPECT_EQ(overlay(s).updateVersion(), "2.0");

    // Two turns leave room for work that the first turn itself queues.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay(s).updateVersion().isEmpty());
    EXPECT_FALSE(AppStateTestAccess::pendingOverlayDismissToken(s).has_value());
}

// A preference the store refuses (a full disk) is told once in the error row, not again
// while the store keeps refusing, and the message goes once a write succeeds.
TEST(AppStateSaveFailure, APreferenceThatCannotBeSavedIsToldOnceAndTakenBackOnceSaved)
{
    AppStateHarness h;
    AppState& s = h.make();
    QSignalSpy errors(&s, &AppState::errorMessageChanged);
    // Writes start to fail only after construction, so the start-up saves cannot raise the notice
    // before the spy is watching.
    h.defaults.storage->failWrites = true;
    s.setSelectedMicrophoneID(QStringLiteral("mic-a"));
    ASSERT_TRUE(s.errorMessage().has_value()) << "the refused write was not told";
    // Either wording is accepted, as the test is about when the notice appears and not about the
    // cause it names.
    EXPECT_TRUE(*s.errorMessage() == SaveFailureNotice::diskFullMessage ||
                *s.errorMessage() == SaveFailureNotice::otherFailureMessage)
        << s.errorMessage()->toStdString();
    s.setSelectedMicrophoneID(QStringLiteral("mic-b"));
    // The count covers both refused writes: the first announces the message, and the second must
    // not even assign it again.
    EXPECT_EQ(errors.count(), 1) << "told again while the store still refuses";

    h.defaults.storage->failWrites = false;
    s.setSelectedMicrophoneID(QStringLiteral("mic-c"));
    EXPECT_FALSE(s.errorMessage().has_value()) << "the message stayed after the preferences were saved";
    EXPECT_EQ(h.stored().value(QStringLiteral("selected_microphone_id")).toString(), QStringLiteral("mic-c"));

    // Another dictation's error is not the notice's to take down.
    h.defaults.storage->failWrites = true;
    // The refused write brings the notice back first, and the other error then replaces it. When
    // mic-e is saved, the notice has to recognise that the message on show is not its own.
    // Clearing the row on any successful save would lose the other error.
    s.setSelectedMicrophoneID(QStringLiteral("mic-d"));
    s.setErrorMessage(QStringLiteral("Аудио не записано"));
    h.defaults.storage->failWrites = false;
    s.setSelectedMicrophoneID(QStringLiteral("mic-e"));
    EXPECT_EQ(s.errorMessage(), std::optional<QString>(QStringLiteral("Аудио не записано")));
}
