#pragma once

#include "history/PipelineHistoryItem.h"
#include "shortcuts/ShortcutBinding.h"

#include <QDateTime>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class UpdateStatus;

// What the tray panel shows, computed from plain inputs: the texts, the states of its
// buttons and which sections are present. The widget paints this and nothing else, so
// every rule of the panel is testable without a display. Pure functions; any thread.
namespace MenuBarPanelModel {

// Colour roles of the theme; the widget maps them to ZerbKorvelTheme colours.
enum class Tint { recording, accent, success, warning };

struct StatusPill {
    QString text;
    Tint tint = Tint::success;
};
// The first matching state wins: recording, then transcribing, then ready.
StatusPill statusPill(bool isRecording, bool isTranscribing);

enum class BannerAction { requestScreenCapturePermission, showAccessibilityAlert };
struct PermissionBanner {
    QString icon;
    QString text;
    Tint tint = Tint::warning;
    BannerAction action = BannerAction::requestScreenCapturePermission;
};
// Screen recording first, then accessibility; each only while its permission is missing.
QList<PermissionBanner> permissionBanners(bool hasScreenRecordingPermission, bool hasAccessibility);

struct RecordButton {
    QString icon;
    QString title;
    bool showsHintChip = true;  // the chip naming the key that starts a dictation
    QString hintChip;
    bool recordingFill = false; // the recording colour instead of the brand gradient
    bool enabled = true;
};
RecordButton recordButton(bool isRecording, bool isTranscribing);
// "удержи" and the hold shortcut's name; with the hold shortcut off, "нажми" and the toggle
// shortcut's; empty when both are off.
QString hintChipText(const ShortcutBinding& hold, const ShortcutBinding& toggle);

// One row per message that is set (an empty message still has its row), the dictation
// error first.
QList<QString> errorRows(const std::optional<QString>& errorMessage,
                         const std::optional<QString>& hotkeyMonitoringErrorMessage);

// ----- Recent transcripts

// The cleaned text trimmed of white space and line breaks, or, when that is empty, the
// raw text trimmed the same way.
QString transcriptText(const PipelineHistoryItem& item);
// The same choice, as stored (untrimmed): what a click copies.
QString transcriptFull(const PipelineHistoryItem& item);
// The preview: line feeds become spaces, trimmed again, cut after `maxChars` user-perceived
// characters with "…"; "(пусто)" when nothing is left.
QString transcriptSnippet(const PipelineHistoryItem& item, int maxChars = 96);
// The first three runs (newest first) that have a text.
QList<PipelineHistoryItem> recentHistoryItems(const QList<PipelineHistoryItem>& history);
// The run's age relative to `now` in short Russian wording ("5 мин. назад").
QString relativeTime(const QDateTime& timestamp, const QDateTime& now);

struct RecentRow {
    QUuid id;
    QString age;
    QString preview;
    QString copyText;
};
QList<RecentRow> recentRows(const QList<PipelineHistoryItem>& history, const QDateTime& now);

// ----- Update banner

// The updater's download and installation state as the banner needs it.
enum class UpdateStatus { error, idle, downloading, installing, readyToRelaunch };
struct UpdateInput {
    bool updateAvailable = false;
    UpdateStatus status = UpdateStatus::idle;
    std::optional<double> downloadProgress;
    // The failure of the last try, shown where the user started it.
    std::optional<QString> failure;
};
struct UpdateBanner {
    enum class Kind { none, offer, downloading, installing };
    Kind kind = Kind::none;
    QString text;
    QString icon;                   // the offer's symbol; empty otherwise
    std::optional<double> progress; // the download bar's value; none: indeterminate
    QString action;                 // what a click does, when it does more than open the offer
};
// The updater's status in the banner's terms.
UpdateStatus bannerStatus(const ::UpdateStatus& status);
UpdateBanner updateBanner(const UpdateInput& input);
// 100 × progress truncated toward zero; 0 without a progress.
int downloadPercent(std::optional<double> progress);

// ----- Footer

enum class FooterCommand { openMainWindow, openSettings, rerunSetup, checkForUpdates, quit };
struct FooterRow {
    FooterCommand command = FooterCommand::openMainWindow;
    QString title;
    std::optional<QString> shortcut; // the label of `keys`, as a PC keyboard prints them
    bool destructive = false;
    bool enabled = true;
    QKeySequence keys; // the keys that run the command in the panel and the main window; empty: none
};
// The check is greyed while one runs, and while an update downloads, installs or waits for
// its new copy (the update banner says which): the updater refuses it then.
QList<FooterRow> footerRows(bool isChecking, const QString& displayName, UpdateStatus update = UpdateStatus::idle);
// The keys bound to a command (Ctrl+O, Ctrl+, and Ctrl+Q); empty for the others.
QKeySequence footerKeys(FooterCommand command);
// The application notification a command posts; empty for the two that call directly.
QString notificationName(FooterCommand command);

// ----- The whole panel

struct Input {
    bool isRecording = false;
    bool isTranscribing = false;
    bool hasScreenRecordingPermission = true;
    bool hasAccessibility = true;
    std::optional<QString> errorMessage;
    std::optional<QString> hotkeyMonitoringErrorMessage;
    QList<PipelineHistoryItem> pipelineHistory;
    UpdateInput update;
    bool isCheckingForUpdates = false;
    QString displayName;
    QString appVersion;
    ShortcutBinding holdShortcut = ShortcutBinding::defaultHold();
    ShortcutBinding toggleShortcut = ShortcutBinding::defaultToggle();
    QDateTime now;
};

struct State {
    QString name;
    QString version; // "v" + the version
    StatusPill pill;
    QList<PermissionBanner> banners;
    RecordButton recordButton;
    QList<QString> errorRows;
    QList<RecentRow> recents; // empty: no section and no divider
    UpdateBanner updateBanner;
    QList<FooterRow> footer;
};
State build(const Input& input);

} // namespace MenuBarPanelModel
