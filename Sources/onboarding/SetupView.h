#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutRole.h"
#include "ui/QueuedRefresh.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppState;
class CloudSession;
class GitHubMetadataCache;
class Permissions;
class Scheduler;
class UserDefaults;
class QVBoxLayout;
class SetupRepeatingTimer;
class SetupLiveTest;
class SetupTestHotkeyHarness;
class SetupProviderSettingsSheet;
class BoundText;
class ShortcutRoleSection;

// The first-run window's content: six steps (welcome, sign-in, e-mail code, permissions,
// shortcuts and overlay style, ready) above a bottom bar with Back, the step indicator
// and the primary button. The view owns the whole state of the flow, including the
// fields of the further steps (single permissions, single shortcuts, preferences, the
// live test, the provider key), which its members build but the flow never places; a new
// view starts at the welcome step with empty inputs. The view is the step machine and the
// bar; each step of the flow is drawn by a builder of its own (SetupWelcomeStep and the
// others) through a SetupFlowStep. Main thread only.
//
// Cloud calls run asynchronously; their outcomes are written into this view when they
// arrive (also after a step change) and dropped once the view is gone. The password lives
// only in this view's state and its field, and is wiped when the view goes.
class SetupView : public QWidget {
    Q_OBJECT
public:
    enum class SetupStep { welcome = 0, auth = 1, verifyCode = 2, permissions = 3, shortcut = 4, ready = 5 };
    // "register" is a C++ keyword: the registration tab is `registration`.
    enum class AuthTab { login, registration };
    enum class TestPhase { idle, recording, transcribing, done };

    // What the view needs beyond the central state.
    struct Services {
        CloudSession* cloudSession = nullptr;
        Permissions* permissions = nullptr;
        UserDefaults* defaults = nullptr; // the standard user defaults ("use_compact_overlay")
        Scheduler* scheduler = nullptr;   // the 1-second timers
        GitHubMetadataCache* githubCache = nullptr;
    };

    // The state of the flow. The fields marked "further steps" belong to steps the flow
    // does not place; they are loaded and kept for the members that build those steps.
    struct State {
        SetupStep currentStep = SetupStep::welcome;
        bool micPermissionGranted = false;
        std::optional<QString> micPermissionNote; // why the last request got no microphone
        bool accessibilityGranted = false;
        QString apiKeyInput;                       // further steps
        QString apiBaseURLInput;                   // further steps
        QString transcriptionAPIURLInput;          // further steps
        QString transcriptionAPIKeyInput;          // further steps
        bool isValidatingKey = false;              // further steps; disables Back
        std::optional<QString> keyValidationError; // further steps; cleared by Back
        bool showingProviderSettingsSheet = false; // nothing sets it
        AuthTab authTab = AuthTab::login;
        QString authEmail;
        QString authPassword;
        std::optional<QString> authError;
        bool isAuthenticating = false;
        QStringList codeDigits = QStringList(6, QString());
        std::optional<int> focusedCodeIndex;
        bool isVerifyingCode = false;
        std::optional<QString> verifyError;
        int resendCooldown = 0;
        std::shared_ptr<SetupRepeatingTimer> resendCooldownTimer;
        std::shared_ptr<SetupRepeatingTimer> accessibilityTimer;
        std::shared_ptr<SetupRepeatingTimer> screenRecordingTimer;
        QString customVocabularyInput;         // further steps
        TestPhase testPhase = TestPhase::idle; // further steps: the live test
        float testAudioLevel = 0;
        QString testTranscript;
        std::optional<QString> testError;
        bool testMicPulsing = false;
        std::optional<QString> holdShortcutValidationMessage;
        std::optional<QString> toggleShortcutValidationMessage;
        bool isCapturingHoldShortcut = false;
        bool isCapturingToggleShortcut = false;
    };

    // The primary slot of the bottom bar.
    struct PrimaryButton {
        enum class Action { none, complete, skipToPermissions, next };
        QString title;
        bool disabled = false;
        bool isDefault = false; // Return presses it
        Action action = Action::none;
        bool operator==(const PrimaryButton&) const = default;
    };

    SetupView(std::function<void()> onComplete, AppState& appState, Services services, QWidget* parent = nullptr);
    ~SetupView() override;

    // The least height of the view and its window: it fits a 1366 × 768 screen under a
    // panel and a title bar.
    static constexpr int minimumHeight = 700;

    static const QList<SetupStep>& totalSteps();
    static std::optional<SetupStep> stepFromRawValue(int rawValue);
    static SetupStep nextStep(SetupStep step);
    static SetupStep previousStep(SetupStep step);
    // "2 / 6"
    static QString counterText(SetupStep step);
    // The repository page of the product (kept for the further steps).
    static QUrl zerbkorvelRepoURL();
    // Hands an http or https address to the desktop; anything else is refused (false).
    static bool openURL(const QUrl& url);

    const State& state() const { return m_state; }
    AppState& appState() const { return m_appState; }
    CloudSession& cloudSession() const { return *m_services.cloudSession; }
    Scheduler& scheduler() const { return *m_services.scheduler; }
    bool useCompactOverlay() const;
    void setUseCompactOverlay(bool compact);

    PrimaryButton primaryButton() const;
    bool canContinueFromCurrentStep() const;
    bool isCapturingShortcut() const;
    bool isBackVisible() const { return m_state.currentStep != SetupStep::welcome; }
    bool isSignedIn() const;

    // --- the bar
    void goBack();
    void pressPrimary();
    // --- reads when the window is shown and on the re-check ticks
    void checkMicPermission();
    void checkAccessibility();
    // --- sign-in step
    void selectAuthTab(AuthTab tab);
    void setAuthEmail(const QString& email);
    void setAuthPassword(const QString& password);
    bool isSubmitAuthEnabled() const;
    void submitAuth();
    // --- e-mail code step
    void codeCellEdited(int index, const QString& text);
    void focusCodeCell(int index);
    void submitCode();
    void resendCode();
    void startResendCooldown();
    void changeEmail();
    // --- permissions step
    void requestMicPermission();
    void openAccessibilitySettings();
    void requestScreenRecording();
    void startAccessibilityPolling();
    void startScreenRecordingPolling();
    void stopAccessibilityPolling();
    void stopScreenRecordingPolling();
    // The single-permission steps (not in the flow); each polls while on screen.
    QWidget* micPermissionStep(QWidget* parent = nullptr);
    QWidget* accessibilityStep(QWidget* parent = nullptr);
    QWidget* screenRecordingStep(QWidget* parent = nullptr);
    // --- shortcut step
    void setCapturingHoldShortcut(bool capturing);
    void setCapturingToggleShortcut(bool capturing);
    // Stores a picked shortcut of a role and keeps the store's answer (a refusal message,
    // or none) as that role's validation message.
    void selectShortcut(const ShortcutBinding& binding, ShortcutRole role);
    // The shortcut choices of a role, bound to this view's capture flag and validation
    // message; refreshShortcutRoleSection() redraws them from the stored shortcut.
    ShortcutRoleSection* shortcutRoleSection(ShortcutRole role, QWidget* parent);
    void refreshShortcutRoleSection(ShortcutRoleSection& section) const;
    // The hold and toggle shortcuts on pages of their own (not in the flow).
    QWidget* holdShortcutStep(QWidget* parent = nullptr);
    QWidget* toggleShortcutStep(QWidget* parent = nullptr);
    // A numbered instruction line: "1." right-aligned in its column, then the text.
    static QWidget* instructionRow(const QString& number, const QString& text, QWidget* parent = nullptr);
    // --- preference steps (not in the flow)
    QWidget* vocabularyStep(QWidget* parent = nullptr);
    QWidget* commandModeStep(QWidget* parent = nullptr);
    QWidget* launchAtLoginStep(QWidget* parent = nullptr);
    QWidget* overlayStyleStep(QWidget* parent = nullptr);
    void setCustomVocabularyInput(const QString& text);
    // Stores the vocabulary draft trimmed at both ends and moves one step on.
    void saveCustomVocabularyAndContinue();
    // --- live test (not in the flow): its harness and the test that answers it
    SetupTestHotkeyHarness& testHotkeyHarness() const { return *m_testHotkeyHarness; }
    SetupLiveTest& liveTest() const { return *m_liveTest; }
    // The live test step (not in the flow): it starts the test while on screen.
    QWidget* testTranscriptionStep(QWidget* parent = nullptr);
    // --- provider sheet (not in the flow): presented while the flag is on; closing the
    // sheet turns the flag off. It edits the view's three provider texts.
    void setShowingProviderSettingsSheet(bool showing);
    SetupProviderSettingsSheet* providerSettingsSheet() const;
    void setApiKeyInput(const QString& text);
    void setApiBaseURLInput(const QString& text);
    // --- provider key (not in the flow): stores the base address, checks the key with the
    // provider and, when it is accepted, stores it and moves on. A press while a check runs
    // is refused, so a double press checks once and moves one step.
    void validateAndContinue();

    // Redraws from the state (also for changes of AppState and the cloud session, which
    // arrive queued).
    void refresh();

Q_SIGNALS:
    // Each redraw: views of further steps built outside the flow follow it.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SetupViewTestAccess;

    void setCurrentStep(SetupStep step);
    void stepDidAppear();
    void stepWillDisappear(SetupStep step);
    void viewDidAppear();
    void viewDidDisappear();
    void fetchRepositoryMetadataAfterPaint();
    void fetchPendingRepositoryMetadata();
    void scheduleRefresh();
    void rebuildStep();
    void placeBarLastInFocusChain(QWidget* step);
    void setCapturing(bool& flag, bool capturing);
    void wipePassword();
    void syncProviderTexts();

    std::function<void()> m_onComplete;
    AppState& m_appState;
    Services m_services;
    State m_state;

    // The drawn step and the redraws of its parts.
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_stepWidget;
    std::optional<SetupStep> m_builtStep;
    int m_builtShape = -1;
    std::vector<std::function<void()>> m_stepUpdaters;
    class QPushButton* m_backButton = nullptr;
    class SetupPrimaryButton* m_primary = nullptr;
    class SetupStepIndicator* m_indicator = nullptr;
    bool m_onScreen = false;
    // The repository metadata asked for on appear waits for the window's first paint: its
    // request brings up TLS, which the first frame does not need. A window never painted
    // (shown and hidden at once) asks after the fallback.
    bool m_metadataFetchPending = false;
    class QTimer* m_metadataFetchFallback = nullptr;
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};
    std::optional<int> m_appliedFocus;
    std::unique_ptr<SetupTestHotkeyHarness> m_testHotkeyHarness;
    std::unique_ptr<SetupLiveTest> m_liveTest;
    // The provider texts as the sheet's form edits them, mirrored into the state.
    BoundText* m_apiBaseURLText = nullptr;
    BoundText* m_transcriptionAPIURLText = nullptr;
    BoundText* m_transcriptionAPIKeyText = nullptr;
    QPointer<QWidget> m_providerSheet; // a SetupProviderSettingsSheet
};
