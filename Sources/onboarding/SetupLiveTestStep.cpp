/*
 * Builds the microphone test page and keeps it in step with the view's state. The four faces lie
 * in one stack, and refresh() picks the face, its texts and the motion from the state and the
 * test's latest phase change. showPhase() cross-fades the faces and showTranscriptBox() lifts the
 * transcript into place; both drive a clock whose ticks go through an apply method and whose end
 * goes through a settle method that removes the effects. Showing and hiding the widget start and
 * stop the test itself.
 */
#include "onboarding/SetupLiveTestStep.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/ListeningDisc.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupLiveTest.h"
#include "onboarding/SetupMotionClock.h"
#include "onboarding/SetupPulsingSymbol.h"
#include "onboarding/SetupTranscribingDots.h"
#include "onboarding/SetupView.h"
#include "onboarding/WaveformView.h"

#include <QComboBox>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace T = ZerbKorvelTheme;
using Phase = SetupView::TestPhase;

namespace {
// The system's green.
const QColor kGreen(52, 199, 89);

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QVBoxLayout* phaseColumn(QWidget* page, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // No column alignment: wrapped texts need the full width to take their height.
    return column;
}

// Draws its widget lower by `offset` and at `opacity`, so that the widget can come in from
// below while its place in the layout stays where it ends.
class EntranceEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    qreal opacity() const { return m_opacity; }
    qreal offset() const { return m_offset; }
    void set(qreal opacity, qreal offset)
    {
        if (opacity == m_opacity && offset == m_offset)
            return;
        m_opacity = opacity;
        m_offset = offset;
        // The bounding rectangle depends on the offset, so Qt has to be told before the repaint is
        // asked for.
        updateBoundingRect();
        update();
    }
    // Covers the resting place and the shifted one together, also when a spring's overshoot makes
    // the offset negative.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.united(rect.translated(0, m_offset)); }

protected:
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0)
            return;
        QPoint origin;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        // Multiplies the opacity already on the painter, so it adds to an outer fade and does not
        // replace it.
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->drawPixmap(QPointF(origin) + QPointF(0, m_offset), pixmap);
        painter->restore();
    }

private:
    qreal m_opacity = 0;
    qreal m_offset = 0;
};
} // namespace

qreal SetupLiveTestStep::idlePulseScale(qreal seconds)
{
    // A two-second cycle, one second up and one down: at 2.5 s the phase is 0.5, half-way through
    // the easing, and the scale is 1.075; at 1 s it peaks at 1.15. Negative times count as 0.
    const qreal phase = std::fmod(std::max<qreal>(seconds, 0), 2.0);
    const qreal half = phase <= 1 ? phase : 2 - phase;
    return 1 + 0.15 * SetupLiveTestMotion::easeInOut(1.0).progress(half);
}

SetupLiveTestStep::SetupLiveTestStep(SetupView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("testTranscriptionStep"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);

    auto* micRow = new QVBoxLayout;
    micRow->setSpacing(4);
    auto* pickerLine = new QHBoxLayout;
    auto* pickerLabel = new QLabel(QStringLiteral("Микрофон:"), this);
    m_microphonePicker = new QComboBox(this);
    m_microphonePicker->setObjectName(QStringLiteral("microphonePicker"));
    pickerLabel->setBuddy(m_microphonePicker);
    auto* pickerBox = new QWidget(this);
    pickerBox->setMaximumWidth(340);
    auto* pickerBoxLine = new QHBoxLayout(pickerBox);
    pickerBoxLine->setContentsMargins(0, 0, 0, 0);
    pickerBoxLine->addWidget(pickerLabel);
    pickerBoxLine->addWidget(m_microphonePicker, 1);
    pickerLine->addStretch(1);
    pickerLine->addWidget(pickerBox);
    pickerLine->addStretch(1);
    micRow->addLayout(pickerLine);
    QLabel* note =
        ThemeLabel::plain(QStringLiteral("Это можно изменить позже в меню значка в трее панели или в настройках."),
                          T::Typography::body(10), T::muted(), this);
    micRow->addWidget(wrapped(note));
    column->addLayout(micRow);
    // Both a user's choice and the code's own changes arrive here; m_updatingPicker marks the
    // latter, and an index below 0 means that nothing is selected.
    connect(m_microphonePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updatingPicker || index < 0)
            return;
        m_view.appState().setSelectedMicrophoneID(m_microphonePicker->itemData(index).toString());
    });

    column->addStretch(1);
    m_phases = new QStackedWidget(this);
    m_phases->setObjectName(QStringLiteral("testPhases"));
    // showPhase() uses the phase's number as the index in this stack, so the order of these calls
    // has to match TestPhase.
    m_phases->addWidget(buildIdle());
    m_phases->addWidget(buildRecording());
    m_phases->addWidget(buildTranscribing());
    m_phases->addWidget(buildDone());
    column->addWidget(m_phases);
    column->addStretch(1);

    // All faces stay laid out in the stack; which of them are seen is decided here, so that
    // two can be on screen together while one fades into the other.
    static_cast<QStackedLayout*>(m_phases->layout())->setStackingMode(QStackedLayout::StackAll);
    // The clocks just measure time; the curve comes from the motion in the apply methods, and the
    // length is set when they start.
    m_phaseFade = SetupMotionClock::make(this, "phaseFade");
    connect(m_phaseFade, &QVariantAnimation::valueChanged, this, &SetupLiveTestStep::applyPhaseFade);
    connect(m_phaseFade, &QVariantAnimation::finished, this, &SetupLiveTestStep::settlePhases);
    m_transcriptMoveIn = SetupMotionClock::make(this, "transcriptMoveIn");
    connect(m_transcriptMoveIn, &QVariantAnimation::valueChanged, this, &SetupLiveTestStep::applyTranscriptMoveIn);
    connect(m_transcriptMoveIn, &QVariantAnimation::finished, this, &SetupLiveTestStep::settleTranscriptBox);

    connect(&m_view, &SetupView::refreshed, this, &SetupLiveTestStep::refresh);
    // First fill, after the four faces exist, because it writes to their widgets. The step is not
    // visible yet, so the phase appears without a fade.
    refresh();
}

SetupLiveTestStep::~SetupLiveTestStep()
{
    // Once this destructor has run, hideEvent() of this class is no longer reached, so a step
    // destroyed while visible tells the test here.
    if (isVisible())
        m_view.liveTest().disappear();
}

QWidget* SetupLiveTestStep::buildIdle()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("phaseIdle"));
    auto* column = phaseColumn(page, 20);
    m_idleSymbol = new SetupPulsingSymbol(page);
    column->addWidget(m_idleSymbol, 0, Qt::AlignHCenter);
    column->addWidget(wrapped(ThemeLabel::plain(QStringLiteral("Давай попробуем!"),
                                                T::Typography::display(26, QFont::Bold), T::ink(), page)));
    m_prompt = ThemeLabel::plain(QString(), T::Typography::body(15, QFont::DemiBold), T::ink(), page);
    m_prompt->setObjectName(QStringLiteral("testPrompt"));
    m_prompt->setAlignment(Qt::AlignCenter);
    // HexArgb keeps the alpha; a plain colour name would turn the tint opaque.
    m_prompt->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 10px 16px; }")
                                .arg(T::withOpacity(T::accent(), 0.1).name(QColor::HexArgb)));
    column->addWidget(m_prompt, 0, Qt::AlignHCenter);
    column->addWidget(
        wrapped(ThemeLabel::plain(QStringLiteral("Скажи что-нибудь — одного-двух предложений достаточно."),
                                  T::Typography::body(13), T::warm(), page)));
    return page;
}

QWidget* SetupLiveTestStep::buildRecording()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("phaseRecording"));
    auto* column = phaseColumn(page, 20);
    auto* disc = new ListeningDisc(page);
    auto* discLayout = new QGridLayout(disc);
    m_waveform = new WaveformView(disc);
    m_waveform->setObjectName(QStringLiteral("testWaveform"));
    discLayout->addWidget(m_waveform, 0, 0, Qt::AlignCenter);
    column->addWidget(disc, 0, Qt::AlignHCenter);
    column->addWidget(wrapped(
        ThemeLabel::plain(QStringLiteral("Слушаю…"), T::Typography::display(20, QFont::DemiBold), T::accent(), page)));
    return page;
}

QWidget* SetupLiveTestStep::buildTranscribing()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("phaseTranscribing"));
    auto* column = phaseColumn(page, 20);
    auto* dots = new SetupTranscribingDots(m_view, page);
    dots->setObjectName(QStringLiteral("transcribingDots"));
    column->addWidget(dots, 0, Qt::AlignHCenter);
    column->addWidget(wrapped(
        ThemeLabel::plain(QStringLiteral("Распознаю…"), T::Typography::display(20, QFont::DemiBold), T::warm(), page)));
    return page;
}

QWidget* SetupLiveTestStep::buildDone()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("phaseDone"));
    auto* column = phaseColumn(page, 16);
    // The check mark stands for every outcome: the test itself ran to its end.
    column->addWidget(SetupChrome::symbolLabel(QStringLiteral("checkmark.circle.fill"), 60, kGreen, page), 0,
                      Qt::AlignHCenter);
    // The texts below start empty; refresh() fills them and decides by outcome which of them show.
    m_doneTitle = wrapped(ThemeLabel::plain(QString(), T::Typography::display(20, QFont::DemiBold), T::ink(), page));
    m_doneTitle->setObjectName(QStringLiteral("doneTitle"));
    column->addWidget(m_doneTitle);
    m_doneDetail = wrapped(ThemeLabel::plain(QString(), T::Typography::body(13), T::warm(), page));
    m_doneDetail->setObjectName(QStringLiteral("doneError"));
    column->addWidget(m_doneDetail);
    m_transcript = ThemeLabel::plain(QString(), T::Typography::body(14), T::ink(), page);
    m_transcript->setObjectName(QStringLiteral("testTranscript"));
    m_transcript->setWordWrap(true);
    m_transcript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_transcript->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 12px; }").arg(T::surfaceTop().name()));
    column->addWidget(m_transcript);
    m_retryPrompt = wrapped(ThemeLabel::plain(QString(), T::Typography::body(13), T::warm(), page));
    m_retryPrompt->setObjectName(QStringLiteral("retryPrompt"));
    column->addWidget(m_retryPrompt);
    return page;
}

// Runs on each refresh, so the list is compared first and rebuilt only when a name, an id or the
// count differs; an unchanged list is not cleared under the user's hand.
void SetupLiveTestStep::refreshMicrophones()
{
    const AppState& app = m_view.appState();
    QList<std::pair<QString, QString>> wanted{{QStringLiteral("По умолчанию"), QStringLiteral("default")}};
    for (const AudioDevice& device : app.availableMicrophones())
        wanted.append({device.name, device.uid});
    bool same = m_microphonePicker->count() == wanted.size();
    // The length test comes first, so no index past the picker's own items is read.
    for (int i = 0; same && i < wanted.size(); ++i)
        same = m_microphonePicker->itemText(i) == wanted[i].first &&
               m_microphonePicker->itemData(i).toString() == wanted[i].second;
    // Clearing, adding and selecting can emit currentIndexChanged; without the flag the first
    // added item would be saved as the user's choice.
    m_updatingPicker = true;
    if (!same) {
        m_microphonePicker->clear();
        for (const auto& [name, uid] : wanted)
            m_microphonePicker->addItem(name, uid);
    }
    // A selected microphone that is not in the list gives -1, which becomes entry 0, the default.
    // The stored choice stays as it is, since the flag is still set.
    m_microphonePicker->setCurrentIndex(std::max(0, m_microphonePicker->findData(app.selectedMicrophoneID())));
    m_updatingPicker = false;
}

void SetupLiveTestStep::refresh()
{
    refreshMicrophones();
    const SetupView::State& state = m_view.state();
    const SetupLiveTest& test = m_view.liveTest();
    // The test's own changes move as it says; a phase set by anything else fades as usual.
    const SetupLiveTest::PhaseChange& change = test.lastPhaseChange();
    // The test's motion counts once, for a serial not seen before and a phase that matches the
    // state. A later refresh with the same serial gets the standard motion, which showPhase()
    // ignores while the phase is unchanged.
    const SetupLiveTestMotion motion = change.serial != m_seenPhaseChange && change.phase == state.testPhase
                                           ? change.motion
                                           : SetupLiveTestMotion::standard();
    m_seenPhaseChange = change.serial;
    showPhase(int(state.testPhase), motion);
    // isVisible() keeps the pulse from running off screen; showEvent() refreshes again to start
    // it.
    m_idleSymbol->setPulsing(state.testMicPulsing && state.testPhase == Phase::idle && isVisible());
    m_prompt->setText(test.testShortcutPrompt());
    m_waveform->setAudioLevel(state.testAudioLevel);
    m_retryPrompt->setText(test.retryShortcutPrompt());
    // The outcome face keeps what it showed while it fades out.
    if (state.testPhase != Phase::done)
        return;
    // An error wins over a transcript, and an empty transcript without an error counts as no
    // speech recognised.
    if (state.testError) {
        m_doneTitle->setText(QStringLiteral("Что-то пошло не так"));
        m_doneTitle->setStyleSheet(QStringLiteral("color: %1;").arg(T::ink().name()));
        m_doneDetail->setText(*state.testError);
        m_doneDetail->show();
        m_transcript->hide();
        showTranscriptBox(false, motion);
    } else if (state.testTranscript.isEmpty()) {
        m_doneTitle->setText(QStringLiteral("Речь не распознана"));
        m_doneTitle->setStyleSheet(QStringLiteral("color: %1;").arg(T::warm().name()));
        m_doneDetail->hide();
        m_transcript->hide();
        showTranscriptBox(false, motion);
    } else {
        m_doneTitle->setText(QStringLiteral("Готово — ") + AppName::displayName() + QStringLiteral(" готов к работе."));
        m_doneTitle->setStyleSheet(QStringLiteral("color: %1;").arg(T::ink().name()));
        m_doneDetail->hide();
        // Recognised speech is outside text: shown as it is, never as mark-up.
        m_transcript->setTextFormat(Qt::PlainText);
        m_transcript->setText(state.testTranscript);
        m_transcript->show();
        showTranscriptBox(true, motion);
    }
}

void SetupLiveTestStep::showPhase(int phase, const SetupLiveTestMotion& motion)
{
    if (phase == m_shownPhase)
        return;
    std::array<qreal, 4> from{};
    // Opacities are read before the steps below alter the pages; with no face shown yet
    // (m_shownPhase below 0) they count as 0.
    for (int i = 0; i < m_phases->count(); ++i)
        from[i] = m_shownPhase < 0 ? 0 : pageOpacity(i);
    if (m_shownPhase == int(Phase::done)) {
        // The text's entrance belongs to the outcome being left; the next one comes in anew.
        m_transcriptShown = false;
        settleTranscriptBox();
    }
    m_shownPhase = phase;
    m_phases->setCurrentIndex(phase);
    if (motion.isImmediate() || !isVisible()) {
        settlePhases();
        return;
    }
    // A face that is still fading goes on from where it is, so a quick second change (or
    // a change back) never jumps.
    for (int i = 0; i < m_phases->count(); ++i) {
        QWidget* page = m_phases->widget(i);
        // A face caught at 0.4 goes on from 0.4, down to 0 or up to 1 if it is the new one. Faces
        // at 0 that are not wanted are hidden outright.
        m_fadeFrom[i] = from[i];
        m_fadeTo[i] = i == phase ? 1 : 0;
        if (from[i] > 0 || i == phase) {
            // An effect left from a fade under way is reused, and a page drawn directly gets a new
            // one.
            if (!qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect()))
                page->setGraphicsEffect(new QGraphicsOpacityEffect(page));
            page->show();
        } else {
            page->setGraphicsEffect(nullptr);
            page->hide();
        }
    }
    m_phaseMotion = motion;
    m_phaseFade->stop();
    // At least one millisecond, so the clock has a length to run through.
    m_phaseFade->setDuration(std::max(1, motion.durationMs()));
    m_phaseFade->start();
    // A new opacity effect begins with Qt's own default, so the starting values are set now and
    // not at the first tick.
    applyPhaseFade();
}

qreal SetupLiveTestStep::pageOpacity(int phase) const
{
    const QWidget* page = m_phases->widget(phase);
    // isHidden() reflects this page's own flag, so the answer does not change when the whole step
    // is off screen.
    if (page->isHidden())
        return 0;
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(page->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

void SetupLiveTestStep::applyPhaseFade()
{
    const qreal progress = m_phaseMotion.progress(m_phaseFade->currentTime() / 1000.0);
    for (int i = 0; i < m_phases->count(); ++i) {
        // Pages without an effect are hidden during a fade and need no value. The clamp matters
        // for springs: from 0.4 to 0 at progress 1.02 the sum is -0.008 and is drawn as 0.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_phases->widget(i)->graphicsEffect()))
            effect->setOpacity(std::clamp(m_fadeFrom[i] + (m_fadeTo[i] - m_fadeFrom[i]) * progress, 0.0, 1.0));
    }
}

// Ends a fade wherever it stands: used at the clock's end, for changes without a fade and when the
// step is hidden.
void SetupLiveTestStep::settlePhases()
{
    m_phaseFade->stop();
    // At rest the shown face is drawn directly, without an effect, and the others are hidden.
    for (int i = 0; i < m_phases->count(); ++i) {
        QWidget* page = m_phases->widget(i);
        page->setGraphicsEffect(nullptr);
        page->setVisible(i == m_shownPhase);
    }
}

void SetupLiveTestStep::showTranscriptBox(bool shown, const SetupLiveTestMotion& motion)
{
    // refresh() asks again with each update while the outcome stays on screen; without this test
    // the entrance would restart each time.
    if (shown == m_transcriptShown)
        return;
    m_transcriptShown = shown;
    if (!shown || motion.isImmediate() || !isVisible()) {
        settleTranscriptBox();
        return;
    }
    // Its place has to be known before it can come in from below it.
    if (QLayout* column = m_transcript->parentWidget()->layout())
        column->activate();
    m_transcript->setGraphicsEffect(new EntranceEffect(m_transcript));
    m_transcriptMotion = motion;
    m_transcriptMoveIn->stop();
    m_transcriptMoveIn->setDuration(std::max(1, motion.durationMs()));
    m_transcriptMoveIn->start();
    // Gives the effect its starting offset at once, without waiting for the first tick.
    applyTranscriptMoveIn();
}

void SetupLiveTestStep::applyTranscriptMoveIn()
{
    // EntranceEffect has no Q_OBJECT, so qobject_cast cannot be used. A null result means the box
    // has settled and a tick has nothing to move.
    auto* effect = dynamic_cast<EntranceEffect*>(m_transcript->graphicsEffect());
    if (!effect)
        return;
    const qreal progress = m_transcriptMotion.progress(m_transcriptMoveIn->currentTime() / 1000.0);
    // From just past the bottom edge of its face up to its place.
    const qreal distance = std::max(0, m_transcript->parentWidget()->height() - m_transcript->y());
    // With a face 300 high and the box at y 180, the distance is 120; at progress 0.25 the box is
    // drawn 90 lower at a quarter opacity. The offset is not clamped, so a spring can carry the
    // box slightly past its place.
    effect->set(std::clamp(progress, 0.0, 1.0), (1 - progress) * distance);
}

void SetupLiveTestStep::settleTranscriptBox()
{
    m_transcriptMoveIn->stop();
    m_transcript->setGraphicsEffect(nullptr);
}

std::optional<std::pair<qreal, qreal>> SetupLiveTestStep::transcriptEntrance() const
{
    if (const auto* effect = dynamic_cast<const EntranceEffect*>(m_transcript->graphicsEffect()))
        return std::pair(effect->opacity(), effect->offset());
    return std::nullopt;
}

void SetupLiveTestStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // appear() ignores repeated show events. refresh() follows it because appear() updates the
    // microphones and the pulse flag that the page reads.
    m_view.liveTest().appear();
    refresh();
}

void SetupLiveTestStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // disappear() may put the phase back to idle and announce it; the settle calls come last to
    // end whatever that starts.
    m_view.liveTest().disappear();
    m_idleSymbol->setPulsing(false);
    // Off screen nothing moves: what was under way ends where it was going.
    settlePhases();
    settleTranscriptBox();
}
