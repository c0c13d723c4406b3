#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/DriverCommandInput.h"
#include "app/FirstWindowShown.h"
#include "app/QtTranslation.h"
#include "app/RecordingStateFlag.h"
#include "app/ZerbKorvelApp.h"
#include "audio/AudioRecorder.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/SessionRestoreRetry.h"
#include "platform/AppName.h"
#include "platform/BundleInfo.h"
#include "platform/CoalescedDefaultsStorage.h"
#include "platform/Logging.h"
#include "platform/Platform.h"
#include "platform/PromptGate.h"
#include "platform/QtNetworkReachability.h"
#include "platform/StartStages.h"
#include "platform/TimerScheduler.h"
#include "platform/UserDefaults.h"
#include "platform/gio/GioDesktopKeybindings.h"
#include "platform/portal/GlobalShortcutsPortal.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioInputDevices.h"
#include "platform/pulse/PulseSystemAudioStatus.h"
#include "platform/qtmultimedia/QtSystemSounds.h"
#include "platform/secretservice/KeychainSecretStore.h"
#include "platform/secretservice/SecretServiceUnlockWatcher.h"
#include "platform/secretservice/UnlockPromptGate.h"
#include "platform/wayland/WaylandDataControlChoice.h"
#include "platform/wayland/WaylandKeyboardChoice.h"
#include "platform/wayland/WaylandWindowContextReaderFactory.h"
#include "platform/wayland/XWaylandFallbackKeyboard.h"
#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11OverlayDesktop.h"
#include "platform/x11/X11WindowContextReader.h"
#include "platform/x11/X11Permissions.h"
#include "platform/x11/XTestKeyboard.h"
#include "platform/xdg/DesktopEntryInstaller.h"
#include "platform/xdg/DesktopSessionClient.h"
#include "platform/xdg/DisplayPlatformChoice.h"
#include "platform/xdg/ExitWithoutQuit.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"
#include "platform/xdg/ProgramLocation.h"
#include "platform/xdg/QuitSignalHandler.h"
#include "platform/xdg/SingleInstance.h"
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "settings/AppSettingsStorage.h"
#include "settings/TokenStore.h"
#include "settingswindow/SettingsWindow.h"
#include "shortcuts/DesktopDictationCommand.h"
#include "ui/FrameClock.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The faces of the three families every window draws (the display serif, the system font
// and the monospace one) loaded, and each matched once; no other family is asked for.
void loadWindowFonts()
{
    namespace Type = ZerbKorvelTheme::Typography;
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const QFont& font : {Type::display(30), Type::body(14), Type::mono(10)}) {
        painter.setFont(font);
        painter.drawText(QPointF(0, 0), QStringLiteral("Aa"));
    }
}

int run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    logStartStage("application made");
    QtTranslation::install(app);
    const BundleInfo& bundle = BundleInfo::main();
    const QString bundleName =
        bundle.stringValue(QStringLiteral("CFBundleName")).value_or(QStringLiteral("ZerbKorvel"));
    const QString identifier = bundle.stringValue(QStringLiteral("CFBundleIdentifier")).value_or(QString());
    QApplication::setApplicationName(bundleName);
    QApplication::setApplicationDisplayName(AppName::displayName());
    QApplication::setApplicationVersion(
        bundle.stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QString()));
    QApplication::setDesktopFileName(identifier);
    // The app lives in the tray: closing the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout or a stop request quits as the Quit command does: preferences not yet
    // written and the clean-ups on the way out would otherwise be lost.
    QuitSignalHandler quitSignals;

    // A copy started by the one it replaces asks that copy for the socket; it runs from its
    // staging folder and will live in the installed place.
    const std::optional<ReleaseInstaller::HandOver> startedBy =
        ReleaseInstaller::handOverOf(QCoreApplication::arguments());
    SingleInstance instance(identifier + QStringLiteral(".instance"), SingleInstance::defaultFolder());
    if (!(startedBy ? instance.takeOver() : instance.claim()))
        return 0;
    const QString programPath =
        startedBy ? startedBy->installedCopy + QLatin1Char('/') + QLatin1String(ReleaseInstaller::executableName)
                  : QCoreApplication::applicationFilePath();

    // Typing in a field bound to a preference must not write the file per key.
    auto coalesced = std::make_unique<CoalescedDefaultsStorage>(
        std::make_unique<JsonFileDefaultsStorage>(JsonFileDefaultsStorage::defaultFilePath(bundleName)));
    CoalescedDefaultsStorage* preferenceWrites = coalesced.get();
    // A logout may take the X server away before the quit: what waits is written when
    // the session manager asks.
    DesktopSessionClient sessionClient([pending = coalesced.get()] { pending->flush(); });
    UserDefaults defaults(std::move(coalesced));
    // Closed by the session while a paste is on its way; the keyring's prompt waits for it.
    const auto promptGate = std::make_shared<PromptGate>();
    setUnlockPromptGate(promptGate);
    KeychainSecretStore secrets;
    // What start-up reads from the keyring is asked for at once, while the other services
    // come up, and waited for once with a short bound: a locked or silent keyring then
    // delays the start by that bound, not by a full time-out per read.
    QList<KeychainSecretStore::Item> startupSecrets;
    for (const QString& account : TokenStore::accounts())
        startupSecrets.append({TokenStore::service, account});
    for (const QString& account : AppSettingsStorage::keychainAccounts())
        startupSecrets.append({KeychainStorage::defaultService(), account});
    secrets.prefetch(startupSecrets);
    // The login item starts the program the user runs, never a build folder's; an entry
    // left by a copy that has since moved starts this one from now on.
    XdgAutostartLoginItem loginItem(XdgAutostartLoginItem::defaultEntryPath(identifier),
                                    ProgramLocation(programPath).launchable(), AppName::displayName());
    loginItem.followExecutable();
    PulseAudioInputDevices audioInputs;
    // Checks the microphone again whenever the devices change.
    X11Permissions permissions({}, &audioInputs);
    // One sound-server connection serves the device list and the output's mute.
    PulseSystemAudioStatus audioStatus(&audioInputs.connection());
    PulseAudioCapture audioCapture("ZerbKorvel recording");
    X11KeyEventSource keyEvents;
    // The Wayland selections where the compositor hands them to us, else X11's.
    const SessionClipboards clipboards = chooseSessionClipboards(QProcessEnvironment::systemEnvironment());
    QtSystemSounds sounds;
    // The window in front from the compositor's own window list where the session gives
    // one to this program, else from the X server.
    // The selected text of a Wayland window is its primary selection, where data-control
    // gives one; read within the time the X11 selection owner is given.
    WaylandWindowContextReader::SelectedTextSource waylandSelection;
    if (clipboards.primarySource == SessionClipboards::Source::dataControl) {
        waylandSelection = [] {
            return readWaylandPrimaryText({}, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(X11WindowContextReader::Limits{}.selectionMs));
        };
    }
    WindowContextChoice windowContext =
        chooseWindowContextReader(QProcessEnvironment::systemEnvironment(), std::move(waylandSelection));
    XTestKeyboard xtestKeyboard;
    // In a Wayland session the keys go through the session's own means where it has one;
    // the focused window (for the paste chord) is the compositor's where its window list
    // is read, else XWayland's as X11 sees it.
    // A window the compositor names by no app id is asked of X11.
    std::function<std::optional<FocusedWindow>()> focusedWindow = [&xtestKeyboard,
                                                                   compositor = windowContext.focusedWindow] {
        if (compositor) {
            if (std::optional<FocusedWindow> front = compositor(); front && !front->className.isEmpty())
                return front;
        }
        return xtestKeyboard.focusedWindow();
    };
    const WaylandKeyboardChoice::Choice keyboardChoice = WaylandKeyboardChoice::make(
        WaylandKeyboardChoice::Session::fromEnvironment(AppName::displayName()), std::move(focusedWindow),
        {[&defaults] { return defaults.string(QStringLiteral("remoteDesktopRestoreToken")).value_or(QString()); },
         [&defaults](const QString& token) { defaults.setString(QStringLiteral("remoteDesktopRestoreToken"), token); }});
    std::unique_ptr<XWaylandFallbackKeyboard> sessionKeyboard;
    if (keyboardChoice.keyboard)
        sessionKeyboard = std::make_unique<XWaylandFallbackKeyboard>(*keyboardChoice.keyboard, xtestKeyboard);
    SyntheticKeyboard& keyboard = sessionKeyboard ? static_cast<SyntheticKeyboard&>(*sessionKeyboard) : xtestKeyboard;
    X11OverlayDesktop overlayDesktop;
    GioDesktopKeybindings desktopKeybindings;

    Platform platform;
    platform.defaults = &defaults;
    platform.secrets = &secrets;
    platform.loginItems = &loginItem;
    platform.permissions = &permissions;
    platform.audioInputs = &audioInputs;
    platform.audioStatus = &audioStatus;
    platform.audioCapture = &audioCapture;
    platform.windowContext = windowContext.reader.get();
    platform.overlayDesktop = &overlayDesktop;
    platform.keyEvents = &keyEvents;
    platform.clipboard = clipboards.clipboard.get();
    platform.primarySelection = clipboards.primarySelection.get();
    platform.keyboard = &keyboard;
    platform.sounds = &sounds;
    platform.desktopKeybindings = &desktopKeybindings;
    // In a Wayland session no key of a native Wayland window reaches the X11 grab: the
    // desktop's global shortcuts portal delivers the shortcuts where it binds them, and the
    // command to this copy is the way everywhere else (and until the portal has answered).
    std::unique_ptr<GlobalShortcutsPortal> shortcutsPortal;
    if (DisplayPlatformChoice::isWaylandSession(QProcessEnvironment::systemEnvironment())) {
        platform.desktopShortcutProgram = programPath;
        GlobalShortcutsPortal::Options portalOptions;
        portalOptions.sessionToken = GlobalShortcutsPortal::sessionTokenFor(AppName::displayName());
        shortcutsPortal = std::make_unique<GlobalShortcutsPortal>(portalOptions);
        platform.desktopShortcuts = shortcutsPortal.get();
    }
    platform.promptGate = promptGate.get();

    logStartStage("services made");
    // The keyring answers on its own thread meanwhile: what needs none of it comes first,
    // and the wait comes right before the state, which reads the keyring.
    CloudAPI::configureShared(
        std::make_unique<CloudAPI>(TokenStore(secrets, &defaults), CloudAPI::Config::fromEnvironment()));
    CloudSession::configureShared(std::make_unique<CloudSession>(CloudAPI::shared()));
    logStartStage("cloud session made");
    UpdateManager::Environment updates;
    updates.defaults = &defaults;
    // Another feed, as ZQ_API_BASE gives another service (a test's, on this computer);
    // what it offers is checked against the built-in key all the same.
    if (qEnvironmentVariableIsSet("ZQ_UPDATE_FEED"))
        updates.releasesURL = QUrl(qEnvironmentVariable("ZQ_UPDATE_FEED"), QUrl::StrictMode);
    if (startedBy)
        updates.installedCopyPath = startedBy->installedCopy;
    // The socket goes to the new copy when it asks, and only then; a launch meanwhile
    // reaches this copy.
    updates.releaseInstance = [&instance] { instance.expectHandOver(true); };
    // False when a launch took the socket meanwhile: that copy has been asked to show itself.
    updates.reclaimInstance = [&instance] {
        instance.expectHandOver(false);
        return instance.holdsSocket() || instance.claim();
    };
    // No hand-over begins while a dictation is under way.
    const AppDelegate* dictating = nullptr;
    updates.runUnderWay = [&dictating] { return dictating && dictating->runUnderWay(); };
    UpdateManager::configureShared(std::make_unique<UpdateManager>(std::move(updates)));
    // The new copy reads the preferences as this one leaves them, and from then on owns the
    // file: this one writes nothing more unless it is put back.
    QObject::connect(&UpdateManager::shared(), &UpdateManager::handOverStarted, preferenceWrites, [preferenceWrites] {
        preferenceWrites->flush();
        preferenceWrites->holdWrites(true);
    });
    QObject::connect(&UpdateManager::shared(), &UpdateManager::handOverUndone, preferenceWrites,
                     [preferenceWrites] { preferenceWrites->holdWrites(false); });

    // The windows' animations put their frames straight on screen.
    X11FramePresenter framePresenter;
    FrameClock::shared().setPresenter(&framePresenter);
    logStartStage("updates and frames made");
    // The fonts the tray icon and the first window draw with.
    SymbolIcons::warmUp();
    loadWindowFonts();
    logStartStage("fonts ready");
    secrets.waitForPrefetch(3000);
    logStartStage("keyring prefetched");
    int status = 0;
    {
        // What the first window does not need to be drawn waits for its first frame; a
        // start whose window waits for the network gets it done all the same.
        FirstWindowShown firstWindow(3000);
        auto appState = std::make_unique<AppState>(platform);
        logStartStage("state made");
        // Started offline (the Wi-Fi connects after login): the stored sign-in is tried
        // again when the network comes.
        QtNetworkReachability network(QtNetworkReachability::Start::later);
        firstWindow.then([&network] { network.watch(); });
        SessionRestoreRetry restoreRetry(&network, TimerScheduler::shared());
        AppDelegate delegate(std::move(appState), CloudSession::shared(), permissions, defaults, nullptr, nullptr,
                             &restoreRetry);
        ZerbKorvelApp tray(delegate, defaults, *clipboards.clipboard);
        dictating = &delegate;
        logStartStage("tray icon shown");
        QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, [&delegate] {
            delegate.applicationShouldHandleReopen(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        });
        QObject::connect(
            &instance, &SingleInstance::dictationCommandReceived, &delegate, [&delegate](const QByteArray& word) {
                const auto command = DesktopDictationCommands::parse(word);
                if (!command) {
                    qCWarning(lcApp, "Dictation command refused: not one of start, stop, toggle, cancel");
                    return;
                }
                const bool taken = DesktopDictationCommands::deliver(delegate.appState(), *command);
                qCInfo(lcApp, "Dictation command %s %s", DesktopDictationCommands::name(*command).constData(),
                       taken ? "taken" : "ignored: the shortcuts are not watched");
            });
        // A copy started by the one it replaced confirms once it is fully up: its first
        // window shown and, on the main route, shortcuts monitored.
        QObject::connect(
            &delegate, &AppDelegate::cameUp, &delegate,
            [] { UpdateManager::shared().confirmStart(QCoreApplication::arguments()); }, Qt::SingleShotConnection);
        delegate.applicationDidFinishLaunching();
        logStartStage("launch finished");
        // Started at login before the keyring was unlocked: the session in it counts once
        // it is.
        SecretServiceUnlockWatcher keyringUnlock;
        if (secrets.prefetchMetLockedKeyring()) {
            QObject::connect(&keyringUnlock, &SecretServiceUnlockWatcher::unlocked, &delegate, [&secrets, &delegate] {
                secrets.forgetUnansweredReads();
                delegate.keyringUnlocked();
            });
            keyringUnlock.watch();
        }
        // A developer's way into the separate settings window, which nothing else opens.
        std::unique_ptr<SettingsWindow> settingsWindow;
        if (QCoreApplication::arguments().contains(QStringLiteral("--settings-window"))) {
            settingsWindow = std::make_unique<SettingsWindow>(delegate.appState(),
                                                              SettingsWindowEnvironment::fromPlatform(platform));
            settingsWindow->show();
        }
        // A test driver's way to the operations that only views reach.
        std::unique_ptr<DriverCommandInput> driverCommands;
        if (QCoreApplication::arguments().contains(QLatin1String(DriverCommandInput::switchName)))
            driverCommands = std::make_unique<DriverCommandInput>(delegate.appState());
        QObject::connect(&quitSignals, &QuitSignalHandler::quitRequested, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        quitSignals.watch();
        // Made after everything the run uses: when the X server goes away, Qt ends the
        // process with exit(), and this keeps what a quit would keep before exit() takes
        // any of it down. Qt Multimedia comes up later, at the first sound or recording.
        ExitWithoutQuit xServerGone([&delegate, preferenceWrites] {
            delegate.appState().endWithoutQuit();
            preferenceWrites->flushAtExit();
        });
        // The first sound makes Qt Multimedia's objects, the first capture the sound
        // library's stream objects.
        sounds.setOnFirstEffect([] { ExitWithoutQuit::comeBeforeStaticsMadeSoFar(); });
        QObject::connect(&delegate.appState().audioRecorder(), &AudioRecorder::isRecordingChanged, &delegate,
                         [again = true](bool recording) mutable {
                             if (recording && std::exchange(again, false))
                                 ExitWithoutQuit::comeBeforeStaticsMadeSoFar();
                         });
        QTimer::singleShot(0, [] { logStartStage("event loop running"); });
        status = app.exec();
        dictating = nullptr;
    }
    FrameClock::shared().setPresenter(nullptr);
    // The state's tear-down queues the removal of the recording flag; let it land.
    RecordingStateFlag::waitForPendingWrites();
    return status;
}

int runDictationCommand(const char* word)
{
    if (!DesktopDictationCommands::parse(word)) {
        std::fprintf(stderr, "zerbkorvel: --dictation takes start, stop, toggle or cancel, not \"%s\"\n", word);
        return 2;
    }
    const QString identifier = BundleInfo::main().stringValue(QStringLiteral("CFBundleIdentifier")).value_or(QString());
    SingleInstance instance(identifier + QStringLiteral(".instance"), SingleInstance::defaultFolder());
    if (!instance.sendDictationCommand(word)) {
        std::fprintf(stderr, "zerbkorvel: %s is not running; start it first\n",
                     AppName::displayName().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A copy started by the one it replaces shares that copy's standard error; once the
    // reader of it is gone, a log line must not end this copy. (Qt ignores the signal too,
    // but only from its first network socket on.)
    std::signal(SIGPIPE, SIG_IGN);
    // Asked by the release script, and by anyone, without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const QString version =
            BundleInfo::main().stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
        std::printf("ZerbKorvel %s\n", version.toUtf8().constData());
        return 0;
    }
    // Run once by the user of a release copy: its entry and icon go into the menu.
    if (argc == 2 && std::strcmp(argv[1], "--install-desktop-entry") == 0) {
        QCoreApplication app(argc, argv);
        return DesktopEntryInstaller::runCommand(
            BundleInfo::main().stringValue(QStringLiteral("CFBundleIdentifier")).value_or(QString()),
            QCoreApplication::applicationFilePath());
    }
    // Asked by the release script: the key this build checks releases with, empty for none.
    if (argc == 2 && std::strcmp(argv[1], "--release-key") == 0) {
        std::printf("%s\n", UpdateManager::builtInPublicKey().toHex().constData());
        return 0;
    }
    // Run by the desktop's own shortcut settings: hands the command to the running copy
    // and returns at once; it never starts a copy.
    if (argc == 3 && std::strcmp(argv[1], "--dictation") == 0) {
        QCoreApplication app(argc, argv);
        return runDictationCommand(argv[2]);
    }
    // In a Wayland session the app runs through XWayland; without it, it cannot run at all.
    if (DisplayPlatformChoice::applyToThisProcess() == DisplayPlatformChoice::Outcome::noXWayland) {
        QCoreApplication app(argc, argv);
        const QString message = DisplayPlatformChoice::noXWaylandMessage(AppName::displayName());
        std::fprintf(stderr, "zerbkorvel: %s\n", message.toLocal8Bit().constData());
        DisplayPlatformChoice::notifyDesktop(AppName::displayName(), message);
        return 1;
    }
    logStartStage("main");
    const int status = run(argc, argv);
    // Everything of ours is saved and closed by now. Library globals are not destroyed:
    // Qt Multimedia's sound-server connection tears itself down racing its own event
    // thread, which can abort the process inside libpulse on the way out.
    std::fflush(nullptr);
    std::_Exit(status);
}
