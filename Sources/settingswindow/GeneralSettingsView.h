#pragma once

#include "settingswindow/RepositoryCard.h"
#include "settingswindow/SettingsWindowEnvironment.h"
#include "ui/QueuedRefresh.h"

#include <QWidget>

#include <optional>

class ActivitySpinner;
class AppState;
class BoundText;
class DictationShortcutEditor;
class GitHubMetadataCache;
class ProviderSettingsFields;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class ReleaseBanner;
class RemoteImageLoader;
class SettingsCard;

// The General page of the settings window: a header about the application and its
// repository, then fourteen cards: launch, updates, provider key, output language,
// shortcuts, sound while dictating, overlay style, edit mode, clipboard, microphone,
// alert sounds, vocabulary, permissions and build information. Controls write their one
// AppState preference (or stored default) at once; the provider key is stored only
// after the provider accepted it. Text drafts are filled from AppState when the page is
// shown and kept only while it lives.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* showMenuBarIconKey = "show_menu_bar_icon";
    static constexpr const char* useCompactOverlayKey = "use_compact_overlay";

    GeneralSettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // The cards in page order.
    const QList<SettingsCard*>& cards() const { return m_cards; }
    RepositoryCard* repositoryCard() const { return m_repositoryCard; }
    // The repository metadata as the card shows it, read from the cache.
    static RepositoryMetadata repositoryMetadata(const GitHubMetadataCache& cache);

    // View state, as the sections read it.
    bool isValidatingKey() const { return m_isValidatingKey; }
    const std::optional<QString>& keyValidationError() const { return m_keyValidationError; }
    bool keyValidationSuccess() const { return m_keyValidationSuccess; }
    bool advancedProviderSettingsExpanded() const { return m_advancedProviderSettingsExpanded; }
    bool micPermissionGranted() const { return m_micPermissionGranted; }
    bool showMutedHint() const { return m_showMutedHint; }
    bool copiedBuildInfo() const { return m_copiedBuildInfo; }
    BoundText& apiBaseURLInput() const { return *m_apiBaseURLInput; }
    BoundText& transcriptionAPIURLInput() const { return *m_transcriptionAPIURLInput; }
    BoundText& transcriptionAPIKeyInput() const { return *m_transcriptionAPIKeyInput; }
    // The provider form, once the group has been unfolded.
    ProviderSettingsFields* providerFields() const { return m_providerFields; }

    QString buildDiagnosticsText() const;
    // The release banner's headline and a download's percentage, as the updates card shows them.
    static QString releaseHeadline(const QString& latestReleaseVersion);
    static QString downloadPercentText(double progress);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Sections (one card each).
    QWidget* header();
    QWidget* startupSection();
    QWidget* updatesSection();
    QWidget* apiKeySection();
    QWidget* outputLanguageSection();
    QWidget* hotkeySection();
    QWidget* dictationAudioSection();
    QWidget* overlaySection();
    QWidget* commandModeSection();
    QWidget* clipboardSection();
    QWidget* microphoneSection();
    QWidget* soundVolumeSection();
    QWidget* vocabularySection();
    QWidget* permissionsSection();
    QWidget* buildInfoSection();
    QWidget* permissionRow(const QString& title, const QString& icon, const QString& objectName);

    void appear();
    void checkMicPermission();
    void validateAndSaveKey();
    void setAdvancedProviderSettingsExpanded(bool expanded);
    void previewSound();
    void copyBuildDiagnostics();
    bool storedFlag(const char* key) const;
    void refresh();
    void refreshKeyStatus();
    void refreshMicrophones();
    void refreshPermissions();
    void refreshUpdates();

    AppState& m_appState;
    SettingsWindowEnvironment m_environment;
    QList<SettingsCard*> m_cards;

    // Drafts and view flags.
    BoundText* m_apiBaseURLInput;
    BoundText* m_transcriptionAPIURLInput;
    BoundText* m_transcriptionAPIKeyInput;
    bool m_advancedProviderSettingsExpanded = false;
    bool m_isValidatingKey = false;
    std::optional<QString> m_keyValidationError;
    bool m_keyValidationSuccess = false;
    bool m_micPermissionGranted = false;
    bool m_showMutedHint = false;
    bool m_copiedBuildInfo = false;
    quint64 m_copyFeedbackGeneration = 0; // a pending reset acts only while it is the latest
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};
    bool m_fillingDrafts = false;

    // Controls.
    RemoteImageLoader* m_avatarImages = nullptr;
    RepositoryCard* m_repositoryCard = nullptr;
    QCheckBox* m_launchAtLoginToggle = nullptr;
    QCheckBox* m_menuBarIconToggle = nullptr;
    QCheckBox* m_autoCheckToggle = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_lastCheck = nullptr;
    ActivitySpinner* m_checkSpinner = nullptr;
    ReleaseBanner* m_releaseBanner = nullptr;
    QWidget* m_approvalWarning = nullptr;
    QLineEdit* m_apiKeyField = nullptr;
    QPushButton* m_saveKeyButton = nullptr;
    QWidget* m_keyError = nullptr;
    QLabel* m_keyErrorText = nullptr;
    QWidget* m_keySuccess = nullptr;
    QAbstractButton* m_disclosure = nullptr;
    QWidget* m_providerGroup = nullptr;
    QVBoxLayout* m_providerGroupLayout = nullptr;
    ProviderSettingsFields* m_providerFields = nullptr;
    QComboBox* m_outputLanguagePicker = nullptr;
    DictationShortcutEditor* m_shortcutEditor = nullptr;
    QLabel* m_startDelayValue = nullptr;
    QSlider* m_startDelaySlider = nullptr;
    QCheckBox* m_audioInterruptionToggle = nullptr;
    QList<QAbstractButton*> m_overlayRows;
    QCheckBox* m_commandModeToggle = nullptr;
    QList<QAbstractButton*> m_commandStyleSegments;
    QWidget* m_commandStyleControl = nullptr;
    QWidget* m_commandStyleGroup = nullptr;
    QWidget* m_automaticCaption = nullptr;
    QWidget* m_manualBlock = nullptr;
    QComboBox* m_manualModifierPicker = nullptr;
    QWidget* m_commandModeMessage = nullptr;
    QLabel* m_commandModeMessageText = nullptr;
    QCheckBox* m_preserveClipboardToggle = nullptr;
    QCheckBox* m_pressEnterToggle = nullptr;
    QVBoxLayout* m_microphoneRows = nullptr;
    QCheckBox* m_alertSoundsToggle = nullptr;
    QWidget* m_volumeRow = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QLabel* m_volumePercent = nullptr;
    QPushButton* m_previewButton = nullptr;
    QWidget* m_mutedHint = nullptr;
    QPlainTextEdit* m_vocabularyEditor = nullptr;
    QWidget* m_permissionRows[3] = {};
    QPushButton* m_copyButton = nullptr;
    QLabel* m_diagnostics = nullptr;
    QLabel* m_buildNumber = nullptr;
};
