/*
 * Shows one run of the history as a card with a header that is always there and details that exist
 * only while the card is open or moving. The constructor builds the header and the expansion
 * animation; toggleExpanded() creates the reveal area and its content, and expansionSettled()
 * deletes them after a collapse. setItem() brings in a changed run and refreshes header, copy
 * buttons and details from the stored item. Copied states and the open or closed prompts live in
 * the card itself, so they outlast any rebuild of the details.
 */
#include "settingswindow/RunLogEntryView.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "history/TestCaseExporter.h"
#include "ui/FlowLayout.h"
#include "menubar/BusyRing.h"
#include "processing/AudioStorage.h"
#include "settingswindow/AudioPreviewPlayerView.h"
#include "settingswindow/LocaleDateText.h"
#include "settingswindow/RunLogAreaButton.h"
#include "settingswindow/RunLogCopyFeedback.h"
#include "settingswindow/RunLogElidedLabel.h"
#include "settingswindow/RunLogIconButton.h"
#include "settingswindow/RunLogPipelineStepView.h"
#include "settingswindow/RunLogRevealArea.h"
#include "settingswindow/RunLogScreenshotView.h"
#include "settingswindow/RunLogTextBox.h"
#include "ui/SettingsStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Sets the text colour through a copy of the widget's palette, so its other colours stay as they
// are.
void setInk(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
    // Inside a button a label would take the button's text role instead.
    widget->setForegroundRole(QPalette::WindowText);
}

// A term of the vocabulary: caption 2 on the accent colour at 12 %, rounded 4.
QLabel* chip(const QString& term, QWidget* parent)
{
    auto* label = SettingsStyle::label(term, SettingsStyle::caption2(), parent);
    label->setObjectName(QStringLiteral("vocabularyChip"));
    label->setContentsMargins(8, 3, 8, 3);
    const QColor fill = ZerbKorvelTheme::withOpacity(SettingsStyle::systemAccent(parent->palette()), 0.12);
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); border-radius: 4px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(QString::number(fill.alphaF(), 'f', 3)));
    return label;
}

// The text wraps over several lines. Placeholders are passed as not selectable, recorded text as
// selectable by mouse and keyboard.
QLabel* secondaryCaption(const QString& text, bool selectable, QWidget* parent)
{
    QLabel* label = SettingsStyle::label(text, SettingsStyle::caption(), parent);
    setInk(label, SettingsStyle::secondary(parent->palette()));
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// Only the pixel size of the argument is used; the typeface comes from the monospaced caption
// font.
QFont monospaced(const QFont& size)
{
    QFont font = SettingsStyle::monospacedCaption();
    ZerbKorvelTheme::Typography::setPixels(font, ZerbKorvelTheme::Typography::pixels(size));
    return font;
}

} // namespace

// The scheduler is dereferenced here and must not be null, while a null clipboard only makes the
// copies do nothing. Each of the three copy controls has its own feedback, so copying one text
// does not mark the others as copied. The header must be built before updateHeader() and
// updateCopyButtons(), which use its widgets without a check.
RunLogEntryView::RunLogEntryView(const PipelineHistoryItem& item, AppState& appState, Services services,
                                 QWidget* parent)
    : QFrame(parent), m_item(item), m_appState(appState), m_services(services),
      m_copiedTranscript(new RunLogCopyFeedback(services.clipboard, *services.scheduler, this)),
      m_copiedRawTranscript(new RunLogCopyFeedback(services.clipboard, *services.scheduler, this)),
      m_copiedCleanedTranscript(new RunLogCopyFeedback(services.clipboard, *services.scheduler, this))
{
    setObjectName(QStringLiteral("runLogEntry"));
    setProperty("itemID", item.id().toString(QUuid::WithoutBraces));
    // The maximum policy keeps the card from growing taller than its content when the list has
    // room to spare.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(buildHeader());
    followCopiesAndRetries();
    prepareExpansion();
    updateHeader();
    updateCopyButtons();
}

// The arrow and the summary both toggle the details. The action icons sit beside the summary and
// not inside it, so pressing one of them does not open or close the card.
QWidget* RunLogEntryView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("runLogHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(0);

    const QColor secondary = SettingsStyle::secondary(palette());
    auto* expand = new RunLogIconButton(SymbolNames::chevronRight, secondary, actionIconSize, header);
    expand->setObjectName(QStringLiteral("runLogExpand"));
    m_expandButton = expand;
    row->addWidget(expand);

    QAbstractButton* summary = buildSummary(header);
    row->addWidget(summary, 1);
    row->addLayout(buildActions(header));
    connect(expand, &QAbstractButton::clicked, this, &RunLogEntryView::toggleExpanded);
    connect(summary, &QAbstractButton::clicked, this, &RunLogEntryView::toggleExpanded);
    return header;
}

QAbstractButton* RunLogEntryView::buildSummary(QWidget* header)
{
    const QColor secondary = SettingsStyle::secondary(palette());
    auto* summary = new RunLogAreaButton(header);
    summary->setObjectName(QStringLiteral("runLogSummary"));
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    m_errorMark =
        SettingsStyle::symbol(SymbolNames::exclamationmarkTriangleFill, 12, SettingsStyle::systemRed(), summary);
    m_errorMark->setObjectName(QStringLiteral("runLogErrorMark"));
    // The mark and both texts let the mouse through, so that a press on them reaches the summary
    // button underneath and toggles the card.
    m_errorMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    summaryRow->addWidget(m_errorMark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_timeLabel = SettingsStyle::label(QString(), SettingsStyle::caption(QFont::DemiBold), summary);
    // The time is set a tenth larger than a caption: a caption of 10 pixels would give 11.
    m_timeLabel->setFont([] {
        QFont font = SettingsStyle::body();
        ZerbKorvelTheme::Typography::setPixels(font,
                                               ZerbKorvelTheme::Typography::pixels(SettingsStyle::caption()) * 1.1);
        font.setWeight(QFont::DemiBold);
        return font;
    }());
    m_timeLabel->setObjectName(QStringLiteral("runLogTime"));
    m_timeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_timeLabel);
    auto* transcript = new RunLogElidedLabel(QString(), SettingsStyle::caption(), summary);
    transcript->setObjectName(QStringLiteral("runLogTranscript"));
    setInk(transcript, secondary);
    m_transcriptLabel = transcript;
    texts->addWidget(transcript);
    summaryRow->addLayout(texts, 1);
    return summary;
}

QLayout* RunLogEntryView::buildActions(QWidget* header)
{
    const QColor secondary = SettingsStyle::secondary(palette());
    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    // The slot holds the icon's place in the row, and the retry button is its child. Hiding the
    // button therefore leaves an empty square, where a button placed in the layout directly would
    // let the other icons move.
    m_retrySlot = new QWidget(header);
    m_retrySlot->setObjectName(QStringLiteral("runLogRetrySlot"));
    m_retrySlot->setFixedSize(actionIconSize, actionIconSize);
    auto* retry =
        new RunLogIconButton(SymbolNames::arrowClockwise, SettingsStyle::systemOrange(), actionIconSize, m_retrySlot);
    retry->setObjectName(QStringLiteral("runLogRetry"));
    retry->setToolTip(QStringLiteral("Повторить распознавание"));
    m_retryButton = retry;
    strip->addWidget(m_retrySlot);

    auto* exportButton = new RunLogIconButton(SymbolNames::squareAndArrowUp, secondary, actionIconSize, header);
    exportButton->setObjectName(QStringLiteral("runLogExport"));
    exportButton->setToolTip(QStringLiteral("Экспортировать журнал"));
    strip->addWidget(exportButton);
    auto* copy = new RunLogIconButton(SymbolNames::docOnDoc, secondary, actionIconSize, header);
    copy->setObjectName(QStringLiteral("runLogCopy"));
    m_copyButton = copy;
    strip->addWidget(copy);
    auto* trash = new RunLogIconButton(SymbolNames::trash, secondary, actionIconSize, header);
    trash->setObjectName(QStringLiteral("runLogDelete"));
    trash->setToolTip(QStringLiteral("Удалить этот запуск"));
    strip->addWidget(trash);
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // A run already deleted must not be transcribed and stored again.
        if (!m_isLeaving)
            m_appState.retryTranscription(m_item);
    });
    connect(exportButton, &QAbstractButton::clicked, this,
            [this] { TestCaseExporter::exportWithSavePanel(m_item, AudioStorage::audioStorageDirectory()); });
    // The text is worked out at the click and not when the button is made, so after setItem() the
    // button copies the new transcript.
    connect(copy, &QAbstractButton::clicked, this, [this] { m_copiedTranscript->copy(copyableTranscript()); });
    // Deletion is only requested here; whoever handles the signal removes the run and the card.
    // Once setLeaving() has been called, a further click sends no second request.
    connect(trash, &QAbstractButton::clicked, this, [this] {
        if (!m_isLeaving)
            emit deleteRequested(m_item.id());
    });
    return strip;
}

void RunLogEntryView::followCopiesAndRetries()
{
    for (RunLogCopyFeedback* feedback : {m_copiedTranscript, m_copiedRawTranscript, m_copiedCleanedTranscript})
        connect(feedback, &RunLogCopyFeedback::changed, this, &RunLogEntryView::updateCopyButtons);

    // A retry may already be running when the card is created, so the starting value is read from
    // the state; later changes come by signal.
    m_isRetrying = m_appState.retryingItemIDs().contains(m_item.id());
    // The set arrives with the signal before the state stores it.
    connect(&m_appState, &AppState::retryingItemIDsChanged, this, [this](const QSet<QUuid>& ids) {
        // The set passed with the signal is used, since asking the state at this moment could
        // still give the former one. Changes that concern other runs end at the comparison below.
        const bool retrying = ids.contains(m_item.id());
        if (retrying == m_isRetrying)
            return;
        m_isRetrying = retrying;
        updateHeader();
    });
}

void RunLogEntryView::prepareExpansion()
{
    // One animation serves both directions: it runs from 0 to 1 to open and backwards to close.
    // Each step goes through showExpansion(), and reaching either end calls expansionSettled().
    const ZerbKorvelTheme::Animation motion = ZerbKorvelTheme::Motion::smooth();
    m_expansion = new QVariantAnimation(this);
    m_expansion->setObjectName(QStringLiteral("runLogExpansion"));
    m_expansion->setStartValue(0.0);
    m_expansion->setEndValue(1.0);
    m_expansion->setDuration(motion.durationMs);
    m_expansion->setEasingCurve(motion.curve);
    connect(m_expansion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showExpansion(value.toReal()); });
    connect(m_expansion, &QAbstractAnimation::finished, this, &RunLogEntryView::expansionSettled);
}

// Freezes the card for its removal. Stopping the animation midway does not emit finished, so
// expansionSettled() does not run and the details stay as they are at that moment.
void RunLogEntryView::setLeaving()
{
    m_isLeaving = true;
    m_expansion->stop();
    // Neither the pointer nor the keyboard reaches a card that is going.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Focus is given up before the policies change, because changing a policy does not take focus
    // away from a widget that already has it.
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setFocusPolicy(Qt::NoFocus);
}

// The stored status text is the only sign of a failure, and the prefix is case-sensitive: "Error:
// timeout" counts, "error: timeout" does not. The red mark, the border and the retry button all
// depend on it.
bool RunLogEntryView::isError() const
{
    return m_item.postProcessingStatus().startsWith(QStringLiteral("Error:"));
}

// Prefers the cleaned text and falls back to the raw one, for instance when the clean-up returned
// nothing. If both are empty the result is empty, and the copy button is disabled.
QString RunLogEntryView::copyableTranscript() const
{
    return m_item.postProcessedTranscript().isEmpty() ? m_item.rawTranscript() : m_item.postProcessedTranscript();
}

// Splits at commas, semicolons and newlines, trims blanks around each piece and drops empty ones.
// For " Qt, ;C++" the pieces are " Qt", " " and "C++", which gives "Qt" and "C++". Blanks inside a
// term stay, as do repeated terms and their order.
QStringList RunLogEntryView::parseVocabulary(const QString& text)
{
    QStringList terms;
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    // The index runs one past the last character, so that the end of the text closes the final
    // term as a separator would. The size check has to come first in the condition, before the
    // character is read.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(';') &&
            text[i] != QLatin1Char('\n'))
            continue;
        qsizetype from = start;
        qsizetype to = i;
        while (from < to && isBlank(text[from]))
            ++from;
        while (to > from && isBlank(text[to - 1]))
            --to;
        if (to > from)
            terms.append(text.mid(from, to - from));
        start = i + 1;
    }
    return terms;
}

// A stored name that is not a plain file name gives an empty path and is never joined to the
// directory.
QString RunLogEntryView::audioPath(const QString& audioDirectory, const QString& fileName)
{
    if (!AudioStorage::isPlainFileName(fileName))
        return QString();
    return audioDirectory + QLatin1Char('/') + fileName;
}

// A card belongs to one run for its whole life, so an item with another id is ignored.
void RunLogEntryView::setItem(const PipelineHistoryItem& item)
{
    if (item.id() != m_item.id())
        return;
    // Compared before the assignment, through the JSON form of both items. An unchanged run stops
    // here, because rebuilding would put new widgets in place of the details the user may be
    // reading, selecting from or playing.
    const bool same = item.toJson() == m_item.toJson();
    m_item = item;
    if (same)
        return;
    updateHeader();
    updateCopyButtons();
    rebuildDetails();
    // The border colour depends on the status and is painted by the card itself, so a repaint is
    // requested explicitly.
    update();
}

void RunLogEntryView::toggleExpanded()
{
    m_isExpanded = !m_isExpanded;
    // The details are built on opening only if none are left. When the user reopens a card that is
    // still closing, the existing ones are kept and simply unfold again.
    if (m_isExpanded && !m_reveal) {
        auto* reveal = new RunLogRevealArea(this);
        m_revealFade = new QGraphicsOpacityEffect(reveal);
        m_revealFade->setOpacity(0);
        reveal->setGraphicsEffect(m_revealFade);
        m_reveal = reveal;
        m_layout->addWidget(reveal);
        // Needs m_reveal to be set already, as rebuildDetails() does nothing without it. The
        // closed state is then applied before the first animation step, so the new content does
        // not flash up at full size.
        rebuildDetails();
        showExpansion(0);
    }
    // A toggle while the card moves turns the same motion around where it is; at rest a
    // start runs from the end it rests at.
    m_expansion->setDirection(m_isExpanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A running animation has just been given its new direction and carries on from where it is:
    // reversed at 0.4 while opening, it goes from 0.4 back to 0.
    if (m_expansion->state() != QAbstractAnimation::Running)
        m_expansion->start();
}

// Applies one progress value to the arrow, the height and the opacity together. At 0.5 the arrow
// stands at 45 degrees and the details are half transparent; at 1 it points down.
void RunLogEntryView::showExpansion(qreal progress)
{
    static_cast<RunLogIconButton*>(m_expandButton)->setRotation(90 * progress);
    if (!m_reveal)
        return;
    static_cast<RunLogRevealArea*>(m_reveal)->setProgress(progress);
    m_revealFade->setOpacity(progress);
    // Fully shown, the details paint directly rather than through an off-screen layer.
    m_revealFade->setEnabled(progress < 1);
}

// Applies the exact end value for the state the user asked for, whatever the last animation step
// was.
void RunLogEntryView::expansionSettled()
{
    showExpansion(m_isExpanded ? 1 : 0);
    if (m_isExpanded || !m_reveal)
        return;
    // Collapsed: the details go, and with them anything they were running (playback).
    delete m_reveal;
    // The fade effect, the details and their copy buttons were all descendants of the deleted
    // area. Their pointers are cleared because updateCopyButtons() and showExpansion() still run
    // on a closed card and rely on null to skip them.
    m_reveal = nullptr;
    m_revealFade = nullptr;
    m_details = nullptr;
    m_rawCopyButton = nullptr;
    m_cleanedCopyButton = nullptr;
    updateGeometry();
}

// Brings every part of the header that depends on the item or on the retry state up to date. It
// can be called repeatedly: the ring is created only if there is none and deleted only if there is
// one.
void RunLogEntryView::updateHeader()
{
    const bool error = isError();
    m_errorMark->setVisible(error);
    m_timeLabel->setText(LocaleDateText::numericDateStandardTime(m_item.timestamp()));
    const QString cleaned = m_item.postProcessedTranscript();
    static_cast<RunLogElidedLabel*>(m_transcriptLabel)
        ->setFullText(cleaned.isEmpty() ? QStringLiteral("(no transcript)") : cleaned);
    // The slot keeps its square when there is nothing to retry, so the other icons stay put.
    m_retryButton->setVisible(error && m_item.audioFileName().has_value());
    // During a retry the button stays in place but is disabled and hides its symbol, so the ring
    // drawn over it stands alone and a second retry cannot be started.
    m_retryButton->setEnabled(!m_isRetrying);
    static_cast<RunLogIconButton*>(m_retryButton)->setShowsSymbol(!m_isRetrying);
    // The ring turns on a timer of its own: it exists only while the retry runs.
    if (m_isRetrying && !m_retryBusy) {
        m_retryBusy = new MenuBarPanelWidgets::BusyRing(SettingsStyle::secondary(palette()), m_retryButton);
        m_retryBusy->setObjectName(QStringLiteral("runLogRetryBusy"));
        // Half of the space left over on each axis centres the ring in the icon's square.
        m_retryBusy->move((actionIconSize - m_retryBusy->width()) / 2, (actionIconSize - m_retryBusy->height()) / 2);
        m_retryBusy->show();
    } else if (!m_isRetrying && m_retryBusy) {
        delete m_retryBusy;
        m_retryBusy = nullptr;
    }
}

void RunLogEntryView::updateCopyButtons()
{
    const QColor secondary = SettingsStyle::secondary(palette());
    const QColor green = SettingsStyle::systemGreen();
    // The buttons for the raw and cleaned texts are missing while the card is closed or when their
    // text is empty, hence the null check. The state comes from the feedback object, so a button
    // rebuilt within the delay still shows its check mark.
    auto look = [&](QAbstractButton* button, RunLogCopyFeedback* feedback, const QString& copiedTip,
                    const QString& tip) {
        if (!button)
            return;
        const bool copied = feedback->isCopied();
        static_cast<RunLogIconButton*>(button)->setSymbol(
            copied ? QString(SymbolNames::checkmark) : QString(SymbolNames::docOnDoc), copied ? green : secondary);
        button->setToolTip(copied ? copiedTip : tip);
    };
    look(m_copyButton, m_copiedTranscript, QStringLiteral("Текст скопирован"), QStringLiteral("Скопировать текст"));
    m_copyButton->setEnabled(!copyableTranscript().isEmpty());
    look(m_rawCopyButton, m_copiedRawTranscript, QStringLiteral("Дословный текст скопирован"),
         QStringLiteral("Скопировать как есть"));
    look(m_cleanedCopyButton, m_copiedCleanedTranscript, QStringLiteral("Очищенный текст скопирован"),
         QStringLiteral("Скопировать очищенный текст"));
}

// Rebuilds the whole content of the reveal area from the current item; a closed card has none and
// gets it at the next opening.
void RunLogEntryView::rebuildDetails()
{
    if (!m_reveal)
        return;
    // pipelineBlock() sets these again only if there is text to copy. Without the reset, a run
    // whose text became empty would leave them pointing at the buttons of the former content.
    m_rawCopyButton = nullptr;
    m_cleanedCopyButton = nullptr;
    auto* content = new QWidget(m_reveal); // inherits the card's palette from the start
    content->setObjectName(QStringLiteral("runLogRevealContent"));
    auto* contentLayout = column(content, 0);
    auto* dividerRow = new QWidget(content);
    auto* dividerLayout = new QHBoxLayout(dividerRow);
    dividerLayout->setContentsMargins(12, 0, 12, 0);
    dividerLayout->addWidget(SettingsStyle::divider(Qt::Horizontal, dividerRow));
    contentLayout->addWidget(dividerRow);
    m_details = buildDetails(content);
    contentLayout->addWidget(m_details);
    static_cast<RunLogRevealArea*>(m_reveal)->setContent(content);
    // Must follow buildDetails(): the new copy buttons get their tooltips, and a check mark if one
    // is due, only here.
    updateCopyButtons();
    updateGeometry();
}

QWidget* RunLogEntryView::buildDetails(QWidget* parent)
{
    auto* details = new QWidget(parent);
    details->setObjectName(QStringLiteral("runLogDetails"));
    auto* layout = column(details, 16);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(audioSlot(details));
    if (!m_item.customVocabulary().isEmpty())
        layout->addWidget(vocabularyBlock(details));
    layout->addWidget(pipelineBlock(details));
    return details;
}

// A run with a recorded file gets a player, others a muted note in its place. The player needs the
// audio service, which is dereferenced here and so must not be null for such a run.
QWidget* RunLogEntryView::audioSlot(QWidget* parent)
{
    if (const std::optional<QString>& name = m_item.audioFileName()) {
        return new AudioPlayerView(audioPath(AudioStorage::audioStorageDirectory(), *name), *m_services.audio,
                                   *m_services.scheduler, parent);
    }
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("runLogNoAudio"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor secondary = SettingsStyle::secondary(palette());
    layout->addWidget(SettingsStyle::symbol(SymbolNames::waveformSlash, 12, secondary, row), 0, Qt::AlignVCenter);
    layout->addWidget(secondaryCaption(QStringLiteral("Аудио не записано"), false, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* RunLogEntryView::vocabularyBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("runLogVocabulary"));
    auto* layout = column(block, 6);
    layout->addWidget(
        SettingsStyle::label(QStringLiteral("Свой словарь"), SettingsStyle::caption(QFont::DemiBold), block));
    auto* chips = new QWidget(block);
    chips->setObjectName(QStringLiteral("runLogVocabularyChips"));
    auto* flow = new FlowLayout(4, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    // One chip per parsed term; the flow layout wraps them onto further lines when the width runs
    // out.
    for (const QString& term : parseVocabulary(m_item.customVocabulary()))
        flow->addWidget(chip(term, chips));
    layout->addWidget(chips);
    return block;
}

// The flag passed as shown is read now and changed on later clicks, so it must outlive the
// returned widget: the callers pass members of the card, and a local variable would not do.
// Because the flag stays in the card, a prompt that was open is open again after a rebuild or
// after the card is closed and reopened.
QWidget* RunLogEntryView::promptDisclosure(const QString& prompt, bool& shown, const char* objectName, QWidget* parent)
{
    auto* disclosure = new QWidget(parent);
    disclosure->setObjectName(QLatin1String(objectName));
    auto* layout = column(disclosure, 6);
    auto* toggle = new RunLogAreaButton(disclosure);
    toggle->setObjectName(QStringLiteral("promptToggle"));
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(4);
    const QColor accent = SettingsStyle::systemAccent(palette());
    QLabel* text = SettingsStyle::label(QString(), SettingsStyle::caption(), toggle);
    text->setObjectName(QStringLiteral("promptToggleText"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    setInk(text, accent);
    toggleRow->addWidget(text);
    QLabel* chevron = SettingsStyle::symbol(SymbolNames::chevronDown, 10, accent, toggle);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleRow->addWidget(chevron);
    toggleRow->addStretch(1);
    layout->addWidget(toggle);
    auto* box = new RunLogTextBox(prompt, monospaced(SettingsStyle::caption2()), false, disclosure);
    box->setObjectName(QStringLiteral("promptText"));
    layout->addWidget(box);

    // Sets caption, arrow and text box together, so the three cannot disagree. It serves for the
    // initial state as well as for each click.
    auto show = [text, chevron, box, accent](bool visible) {
        text->setText(visible ? QStringLiteral("Скрыть промпт") : QStringLiteral("Показать промпт"));
        chevron->setPixmap(QPixmap::fromImage(SymbolIcons::image(
            visible ? QString(SymbolNames::chevronUp) : QString(SymbolNames::chevronDown), 10, accent)));
        box->setVisible(visible);
    };
    show(shown);
    // The connection keeps a pointer to the caller's flag, not a copy. With the disclosure as its
    // context it ends when the disclosure is deleted, before the card that holds the flag.
    bool* flag = &shown;
    connect(toggle, &QAbstractButton::clicked, disclosure, [flag, show] {
        *flag = !*flag;
        show(*flag);
    });
    return disclosure;
}

// Lays out the three stages of a run in the order they happened. Each stage's content is first
// filled as a widget of its own and then handed to a numbered step view.
QWidget* RunLogEntryView::pipelineBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("runLogPipeline"));
    auto* layout = column(block, 10);
    layout->addWidget(SettingsStyle::label(QStringLiteral("Конвейер"), SettingsStyle::caption(QFont::DemiBold), block));

    // Step 1: what the context capture saw.
    auto* context = new QWidget;
    auto* contextLayout = column(context, 6);
    if (const std::optional<QString>& url = m_item.contextScreenshotDataURL()) {
        // A stored address that does not decode to an image is passed over, and the step shows its
        // other parts.
        if (std::optional<QImage> image = imageFromDataURL(*url)) {
            auto* shot = new RunLogScreenshotView(*image, context);
            shot->setObjectName(QStringLiteral("runLogScreenshot"));
            contextLayout->addWidget(shot);
        }
    }
    // An absent prompt and an empty one are treated alike: no disclosure is offered for either.
    if (const std::optional<QString>& prompt = m_item.contextPrompt(); prompt && !prompt->isEmpty())
        contextLayout->addWidget(promptDisclosure(*prompt, m_showContextPrompt, "contextPrompt", context));
    if (m_item.contextSummary().isEmpty())
        contextLayout->addWidget(secondaryCaption(QStringLiteral("Контекст не захвачен"), false, context));
    else
        contextLayout->addWidget(secondaryCaption(m_item.contextSummary(), true, context));
    layout->addWidget(new RunLogPipelineStepView(1, QStringLiteral("Захват контекста"), context, block));

    // Step 2: what the speech recognition returned.
    auto* transcription = new QWidget;
    auto* transcriptionLayout = column(transcription, 4);
    transcriptionLayout->addWidget(
        secondaryCaption(QStringLiteral("Аудио отправлено в выбранную модель распознавания"), true, transcription));
    const QString raw = m_item.rawTranscript();
    // An empty result gets a placeholder and no copy button, so m_rawCopyButton stays null for
    // such a run.
    if (raw.isEmpty()) {
        QLabel* empty = secondaryCaption(QStringLiteral("(empty transcript)"), false, transcription);
        empty->setObjectName(QStringLiteral("runLogEmptyTranscript"));
        transcriptionLayout->addWidget(empty);
    } else {
        auto* box = new RunLogTextBox(raw, SettingsStyle::monospacedCaption(), true, transcription);
        box->setObjectName(QStringLiteral("runLogRawTranscript"));
        auto* copy = new RunLogIconButton(SymbolNames::docOnDoc, SettingsStyle::secondary(palette()), 14 + 12, box);
        copy->setObjectName(QStringLiteral("runLogRawCopy"));
        box->setCornerButton(copy);
        m_rawCopyButton = copy;
        connect(copy, &QAbstractButton::clicked, this, [this] { m_copiedRawTranscript->copy(m_item.rawTranscript()); });
        transcriptionLayout->addWidget(box);
    }
    layout->addWidget(new RunLogPipelineStepView(2, QStringLiteral("Transcribe Аудио"), transcription, block));

    // Step 3: the clean-up.
    auto* cleanup = new QWidget;
    auto* cleanupLayout = column(cleanup, 6);
    // The status is shown whether or not a cleaned text exists; for a failed run this is where the
    // error message can be read.
    QLabel* status = secondaryCaption(m_item.postProcessingStatus(), true, cleanup);
    status->setObjectName(QStringLiteral("runLogStatus"));
    cleanupLayout->addWidget(status);
    if (const std::optional<QString>& prompt = m_item.postProcessingPrompt(); prompt && !prompt->isEmpty())
        cleanupLayout->addWidget(
            promptDisclosure(*prompt, m_showPostProcessingPrompt, "postProcessingPrompt", cleanup));
    const QString cleaned = m_item.postProcessedTranscript();
    // There is no placeholder for an empty cleaned text, as the status above already tells how the
    // step ended. m_cleanedCopyButton then stays null.
    if (!cleaned.isEmpty()) {
        auto* box = new RunLogTextBox(cleaned, SettingsStyle::monospacedCaption(), true, cleanup);
        box->setObjectName(QStringLiteral("runLogCleanedTranscript"));
        auto* copy = new RunLogIconButton(SymbolNames::docOnDoc, SettingsStyle::secondary(palette()), 14 + 12, box);
        copy->setObjectName(QStringLiteral("runLogCleanedCopy"));
        box->setCornerButton(copy);
        m_cleanedCopyButton = copy;
        connect(copy, &QAbstractButton::clicked, this,
                [this] { m_copiedCleanedTranscript->copy(m_item.postProcessedTranscript()); });
        cleanupLayout->addWidget(box);
    }
    layout->addWidget(new RunLogPipelineStepView(3, QStringLiteral("Post-Process"), cleanup, block));
    return block;
}

void RunLogEntryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel centres the 1-pixel border on whole pixels and keeps it inside the
    // card; without it the outer half of the line would be cut off.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    painter.fillPath(shape, palette().color(QPalette::Base));
    // A failed run has a stronger, red border at 40 % opacity, any other a faint one at 20 %.
    const QColor border = isError() ? ZerbKorvelTheme::withOpacity(SettingsStyle::systemRed(), 0.4)
                                    : ZerbKorvelTheme::withOpacity(SettingsStyle::secondary(palette()), 0.2);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}
