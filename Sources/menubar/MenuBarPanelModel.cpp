/*
 * Turns a snapshot of the app's state into the texts, icons and flags the menu bar panel shows.
 * build() is the entry point: it hands parts of the input to small functions that keep no state
 * and gathers their results. The current time comes in with the input, so the same input gives the
 * same rows within one time zone. The footer's keys, labels and notification names are all looked
 * up by command, so a new command needs a case in each switch.
 */
#include "menubar/MenuBarPanelModel.h"

#include "updates/ReleaseFeed.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace MenuBarPanelModel {

// Recording wins when both flags are set.
StatusPill statusPill(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return {QStringLiteral("Запись"), Tint::recording};
    if (isTranscribing)
        return {QStringLiteral("Распознаю"), Tint::accent};
    return {QStringLiteral("Готово"), Tint::success};
}

// Both banners can show at once, screen recording first; with both permissions the list is empty.
QList<PermissionBanner> permissionBanners(bool hasScreenRecordingPermission, bool hasAccessibility)
{
    QList<PermissionBanner> banners;
    if (!hasScreenRecordingPermission)
        banners.append({QStringLiteral("camera.viewfinder"), QStringLiteral("Нет доступа к записи экрана"),
                        Tint::warning, BannerAction::requestScreenCapturePermission});
    if (!hasAccessibility)
        banners.append({QStringLiteral("exclamationmark.triangle.fill"),
                        QStringLiteral("Нет ввода клавиш: X-сервер без XTest"), Tint::recording,
                        BannerAction::showAccessibilityAlert});
    return banners;
}

// Leaves the chip's text unset: build() fills it in and then settles whether the chip shows.
// Transcribing disables the button, whichever title it has.
RecordButton recordButton(bool isRecording, bool isTranscribing)
{
    RecordButton button;
    button.icon = isRecording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
    button.title = isRecording ? QStringLiteral("Остановить запись") : QStringLiteral("Начать диктовку");
    button.showsHintChip = !isRecording;
    button.recordingFill = isRecording;
    button.enabled = !isTranscribing;
    return button;
}

// The hold shortcut comes first, and the toggle is named only when hold is disabled. With both
// disabled the result is empty, which makes build() hide the chip.
QString hintChipText(const ShortcutBinding& hold, const ShortcutBinding& toggle)
{
    if (!hold.isDisabled())
        return QStringLiteral("удержи ") + hold.displayName();
    if (!toggle.isDisabled())
        return QStringLiteral("нажми ") + toggle.displayName();
    return {};
}

// A row depends on the optional being set, not on its text: an empty message still makes a row.
QList<QString> errorRows(const std::optional<QString>& errorMessage,
                         const std::optional<QString>& hotkeyMonitoringErrorMessage)
{
    QList<QString> rows;
    if (errorMessage)
        rows.append(*errorMessage);
    if (hotkeyMonitoringErrorMessage)
        rows.append(*hotkeyMonitoringErrorMessage);
    return rows;
}

// QString::trimmed() strips exactly the Unicode white space and line breaks (QChar::isSpace:
// tab to carriage return, U+0085 and the Z categories), which is what these texts want.
QString transcriptText(const PipelineHistoryItem& item)
{
    // Cleaned text of nothing but white space counts as absent, so the raw transcript takes its
    // place.
    const QString cleaned = item.postProcessedTranscript().trimmed();
    if (!cleaned.isEmpty())
        return cleaned;
    return item.rawTranscript().trimmed();
}

// Makes the same choice between cleaned and raw as transcriptText(), but returns the text
// untrimmed, with its line breaks.
QString transcriptFull(const PipelineHistoryItem& item)
{
    if (!item.postProcessedTranscript().trimmed().isEmpty())
        return item.postProcessedTranscript();
    return item.rawTranscript();
}

QString transcriptSnippet(const PipelineHistoryItem& item, int maxChars)
{
    QString text = transcriptText(item);
    text.replace(QChar(u'\n'), QChar(u' '));
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("(пусто)");
    if (maxChars < 0)
        maxChars = 0;
    // Cut at a grapheme boundary, so a combining mark or an emoji sequence counts once and
    // is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        // The cut is only remembered here, because the ellipsis is due only if another grapheme
        // follows. With maxChars 3, "абв" comes back whole and "абвг" becomes "абв…". With 0 no
        // cut is ever set, and non-empty text becomes a bare "…".
        if (characters == maxChars)
            cut = finder.position();
        if (characters > maxChars)
            return text.left(cut < 0 ? 0 : cut) + QChar(u'…');
    }
    return text;
}

// Takes the first three runs that have text, in the order of `history`; blank runs are skipped
// without using up a place.
QList<PipelineHistoryItem> recentHistoryItems(const QList<PipelineHistoryItem>& history)
{
    QList<PipelineHistoryItem> recent;
    for (const PipelineHistoryItem& item : history) {
        if (transcriptText(item).isEmpty())
            continue;
        recent.append(item);
        if (recent.size() == 3)
            break;
    }
    return recent;
}

namespace {

// The largest unit with a non-zero count, as the platform's relative formatter picks it:
// calendar years and months, then weeks, days, hours, minutes and seconds.
struct Offset {
    double value;
    URelativeDateTimeUnit unit;
};

// Orders the two times so that `from` is never later than `to`, measures the distance as a
// positive count, and puts the direction back as the sign: negative for the past.
Offset largestUnit(const QDateTime& timestamp, const QDateTime& now)
{
    const bool future = timestamp > now;
    // Months are counted on local calendar dates, so both times move to the local zone first.
    const QDateTime from = (future ? now : timestamp).toLocalTime();
    const QDateTime to = (future ? timestamp : now).toLocalTime();
    const double sign = future ? 1 : -1;

    int months = (to.date().year() - from.date().year()) * 12 + (to.date().month() - from.date().month());
    // The difference of month numbers counts a month that is not yet complete. From 20 January to
    // 10 March it gives 2, but 20 March is past the end, so 1 remains.
    if (months > 0 && from.addMonths(months) > to)
        --months;
    // Whole years only: 30 months give 2.
    if (months >= 12)
        return {sign * (months / 12), UDAT_REL_UNIT_YEAR};
    if (months > 0)
        return {sign * months, UDAT_REL_UNIT_MONTH};
    const qint64 seconds = from.secsTo(to);
    // From here on units have a fixed length in seconds and the division drops the rest: 10 days
    // are 864000 s, which gives 1 week, and 3599 s give 59 minutes.
    if (seconds >= 7 * 86400)
        return {sign * double(seconds / (7 * 86400)), UDAT_REL_UNIT_WEEK};
    if (seconds >= 86400)
        return {sign * double(seconds / 86400), UDAT_REL_UNIT_DAY};
    if (seconds >= 3600)
        return {sign * double(seconds / 3600), UDAT_REL_UNIT_HOUR};
    if (seconds >= 60)
        return {sign * double(seconds / 60), UDAT_REL_UNIT_MINUTE};
    return {sign * double(seconds), UDAT_REL_UNIT_SECOND};
}

} // namespace

QString relativeTime(const QDateTime& timestamp, const QDateTime& now)
{
    UErrorCode status = U_ZERO_ERROR;
    // A new formatter per call, as cheap as the panel needs: it renders three rows.
    icu::RelativeDateTimeFormatter formatter(icu::Locale("ru_RU"), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    // ICU reports failure through `status` instead of throwing; the row then gets an empty time.
    if (U_FAILURE(status))
        return {};
    // A run is always in the past: one stamped a moment ahead of this clock (or this very
    // second) reads "0 сек. назад", never "через 0 сек.". ICU takes the direction from
    // the sign bit, so zero is passed as -0.0.
    const Offset offset = largestUnit(std::min(timestamp, now), now);
    icu::UnicodeString text;
    formatter.formatNumeric(offset.value == 0 ? -0.0 : offset.value, offset.unit, text, status);
    if (U_FAILURE(status))
        return {};
    // ICU's buffer is UTF-16 like QString's but need not end in a zero, so the length is passed.
    // QString copies the characters before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QList<RecentRow> recentRows(const QList<PipelineHistoryItem>& history, const QDateTime& now)
{
    QList<RecentRow> rows;
    // One `now` serves all the rows, so their ages are measured from the same moment.
    for (const PipelineHistoryItem& item : recentHistoryItems(history))
        rows.append({item.id(), relativeTime(item.timestamp(), now), transcriptSnippet(item), transcriptFull(item)});
    return rows;
}

// Truncates instead of rounding, so 0.999 reads 99 and 100 appears only once the progress reaches
// 1. A missing, NaN or infinite progress gives 0.
int downloadPercent(std::optional<double> progress)
{
    if (!progress || !std::isfinite(*progress))
        return 0;
    const double percent = std::trunc(*progress * 100.0);
    // The limits are applied while the value is still a double: converting one beyond the range of
    // int would be undefined.
    if (percent <= 0)
        return 0;
    return percent >= 100 ? 100 : int(percent);
}

// Translates the updater's own status, the global `::UpdateStatus`, into this namespace's enum of
// the same name. The `::` is what tells the two apart.
UpdateStatus bannerStatus(const ::UpdateStatus& status)
{
    switch (status.kind()) {
    case ::UpdateStatus::Kind::error:
        return UpdateStatus::error;
    case ::UpdateStatus::Kind::idle:
        return UpdateStatus::idle;
    case ::UpdateStatus::Kind::downloading:
        return UpdateStatus::downloading;
    case ::UpdateStatus::Kind::installing:
        return UpdateStatus::installing;
    case ::UpdateStatus::Kind::readyToRelaunch:
        return UpdateStatus::readyToRelaunch;
    }
    return UpdateStatus::idle;
}

UpdateBanner updateBanner(const UpdateInput& input)
{
    UpdateBanner banner;
    // Without an available update the banner keeps its default values, whatever the status says.
    if (!input.updateAvailable)
        return banner;
    switch (input.status) {
    case UpdateStatus::downloading:
        banner.kind = UpdateBanner::Kind::downloading;
        banner.text = QStringLiteral("Загружаю обновление… ") +
                      QString::number(downloadPercent(input.downloadProgress)) + QStringLiteral("%");
        // The fraction is passed on as it came, while the text shows whole percents from 0 to 100.
        banner.progress = input.downloadProgress;
        banner.action = QStringLiteral("Отмена");
        break;
    // Both states look the same to the user: one text, with no progress or action set.
    case UpdateStatus::installing:
    case UpdateStatus::readyToRelaunch:
        banner.kind = UpdateBanner::Kind::installing;
        banner.text = QStringLiteral("Устанавливаю обновление…");
        break;
    case UpdateStatus::idle:
    case UpdateStatus::error:
        banner.kind = UpdateBanner::Kind::offer;
        // A try that failed says why; a click offers the update again.
        banner.text = input.status == UpdateStatus::error && input.failure ? *input.failure
                                                                           : QStringLiteral("Доступно обновление");
        banner.icon = QStringLiteral("arrow.down.circle.fill");
        break;
    }
    return banner;
}

// An empty sequence means the command has no keys, and footerRows() then leaves its label unset.
QKeySequence footerKeys(FooterCommand command)
{
    switch (command) {
    case FooterCommand::openMainWindow:
        return QKeySequence(Qt::CTRL | Qt::Key_O);
    case FooterCommand::openSettings:
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    case FooterCommand::quit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    case FooterCommand::rerunSetup:
    case FooterCommand::checkForUpdates:
        break;
    }
    return {};
}

// The update check is unavailable while a check runs or an update is being downloaded, installed
// or waiting for a relaunch, so a second one cannot be started from this row.
QList<FooterRow> footerRows(bool isChecking, const QString& displayName, UpdateStatus update)
{
    const bool updateUnderWay = update == UpdateStatus::downloading || update == UpdateStatus::installing ||
                                update == UpdateStatus::readyToRelaunch;
    // The rows appear in this order. Shortcut and keys start empty and are filled in by the loop
    // below, so footerKeys() stays their one source.
    QList<FooterRow> rows{
        {FooterCommand::openMainWindow, QStringLiteral("Открыть ZerbKorvel"), std::nullopt, false, true, {}},
        {FooterCommand::openSettings, QStringLiteral("Настройки"), std::nullopt, false, true, {}},
        {FooterCommand::rerunSetup, QStringLiteral("Повторить настройку"), std::nullopt, false, true, {}},
        {FooterCommand::checkForUpdates,
         isChecking ? QStringLiteral("Проверяю обновления…") : QStringLiteral("Проверить обновления"),
         std::nullopt,
         false,
         !isChecking && !updateUnderWay,
         {}},
        {FooterCommand::quit, QStringLiteral("Выйти из ") + displayName, std::nullopt, true, true, {}},
    };
    // A label names only keys that really run the command. The portable form is the one
    // printed on PC keys ("Ctrl+Q"), whatever language the UI is in.
    for (FooterRow& row : rows) {
        row.keys = footerKeys(row.command);
        if (!row.keys.isEmpty())
            row.shortcut = row.keys.toString(QKeySequence::PortableText);
    }
    return rows;
}

// The update check and quitting have no notification and get a null string.
QString notificationName(FooterCommand command)
{
    switch (command) {
    case FooterCommand::openMainWindow:
        return QStringLiteral("ZerbKorvelShowMainWindow");
    case FooterCommand::openSettings:
        return QStringLiteral("showSettings");
    case FooterCommand::rerunSetup:
        return QStringLiteral("showSetup");
    case FooterCommand::checkForUpdates:
    case FooterCommand::quit:
        break;
    }
    return {};
}

State build(const Input& input)
{
    State state;
    state.name = input.displayName;
    state.version = QStringLiteral("v") + input.appVersion;
    state.pill = statusPill(input.isRecording, input.isTranscribing);
    state.banners = permissionBanners(input.hasScreenRecordingPermission, input.hasAccessibility);
    state.recordButton = recordButton(input.isRecording, input.isTranscribing);
    state.recordButton.hintChip = hintChipText(input.holdShortcut, input.toggleShortcut);
    // Needs the chip's text from the line above: the chip shows only when nothing is being
    // recorded and some shortcut is enabled.
    state.recordButton.showsHintChip = state.recordButton.showsHintChip && !state.recordButton.hintChip.isEmpty();
    state.errorRows = errorRows(input.errorMessage, input.hotkeyMonitoringErrorMessage);
    state.recents = recentRows(input.pipelineHistory, input.now);
    state.updateBanner = updateBanner(input.update);
    // The footer gets the status even when no update is marked available, so the check can be
    // disabled while the banner stays at its defaults.
    state.footer = footerRows(input.isCheckingForUpdates, input.displayName, input.update.status);
    return state;
}

} // namespace MenuBarPanelModel
