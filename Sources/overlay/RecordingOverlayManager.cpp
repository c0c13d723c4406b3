/*
 * Queued calls write the shared state first and then act on the panel, through show(),
 * refreshMouseEvents() or fadeOut(). show() either revives the panel it still has or builds a new
 * one, and fadeOut() gives the panel up once its animation ends. The two meet in m_fading and
 * m_showGeneration, which tell a running fade whether the panel is still its own to dim and
 * delete. Views are built from the state, so the fields must be set before show() runs.
 */
#include "overlay/RecordingOverlayManager.h"

#include "overlay/GlassOverlayView.h"
#include "overlay/OverlayMotion.h"
#include "overlay/OverlayPanel.h"
#include "overlay/OverlayPlacement.h"
#include "platform/OverlayDesktop.h"
#include "platform/PostToOwner.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QVariantAnimation>

RecordingOverlayManager::RecordingOverlayManager(UserDefaults& defaults, OverlayDesktop* desktop, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_desktop(desktop)
{
    connect(&m_state, &RecordingOverlayState::changed, this, &RecordingOverlayManager::stateChanged);
    connect(&m_state, &RecordingOverlayState::audioLevelChanged, this, &RecordingOverlayManager::audioLevelChanged);
}

RecordingOverlayManager::~RecordingOverlayManager()
{
    // The panel is created without a parent, so it must be deleted here. This happens in the
    // destructor body because the view inside was given m_state, and members are destroyed only
    // after the body ends. Pointers to animations that have already finished are null, and
    // deleting null does nothing.
    delete m_slide.data();
    delete m_fade.data();
    delete m_panel.data();
}

void RecordingOverlayManager::onMain(std::function<void()> work)
{
    // Queued even on the main thread: the effects keep the order of the calls, and no
    // caller sees the panel change in the middle of its own work.
    postToOwner(this, std::move(work));
}

void RecordingOverlayManager::setRecordingTriggerMode(RecordingTriggerMode mode, bool /*animated*/)
{
    // A change from hold to toggle during a recording makes the shown panel clickable at once,
    // without a new view.
    onMain([this, mode] {
        m_state.setRecordingTriggerMode(mode);
        refreshMouseEvents();
    });
}

void RecordingOverlayManager::showInitializing(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] {
        m_state.setRecordingTriggerMode(mode);
        m_state.setIsCommandMode(isCommandMode);
        // Phase and mode must be in place before show(), which derives the click handling from
        // them.
        m_state.setPhase(OverlayPhase::initializing);
        m_state.setAudioLevel(0);
        show(true);
    });
}

void RecordingOverlayManager::showRecording(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] {
        m_state.setRecordingTriggerMode(mode);
        m_state.setIsCommandMode(isCommandMode);
        m_state.setPhase(OverlayPhase::recording);
        // The level left by the previous recording is cleared before the new view is made.
        m_state.setAudioLevel(0);
        show(true);
    });
}

void RecordingOverlayManager::transitionToRecording(RecordingTriggerMode mode, bool isCommandMode)
{
    onMain([this, mode, isCommandMode] {
        m_state.setRecordingTriggerMode(mode);
        m_state.setIsCommandMode(isCommandMode);
        m_state.setPhase(OverlayPhase::recording);
        // The view learns of the new phase from the state's signals; only the click handling,
        // which belongs to the window, has to be renewed here. The audio level is left as it is.
        refreshMouseEvents();
    });
}

void RecordingOverlayManager::updateAudioLevel(float level)
{
    onMain([this, level] { m_state.setAudioLevel(level); });
}

void RecordingOverlayManager::showTranscribing()
{
    onMain([this] {
        m_state.setPhase(OverlayPhase::transcribing);
        // The trigger mode keeps its last value, but outside the recording phase it has no effect
        // on clicks, so the panel stops taking them.
        show(false);
    });
}

void RecordingOverlayManager::showFailureIndicator()
{
    onMain([this] {
        m_state.setPhase(OverlayPhase::feedback);
        show(false);
    });
}

void RecordingOverlayManager::showUpdateAvailable(const QString& version)
{
    onMain([this, version] {
        // The version goes in before the phase, so a listener told of the update phase already
        // finds the matching version.
        m_state.setUpdateVersion(version);
        m_state.setPhase(OverlayPhase::updateAvailable);
        show(true);
    });
}

void RecordingOverlayManager::dismiss()
{
    onMain([this] {
        m_state.setIsCommandMode(false);
        m_state.setUpdateVersion(QString());
        fadeOut();
    });
}

bool RecordingOverlayManager::isVisible() const
{
    // The panel still exists during a fade, so the pointer alone is not enough.
    return m_panel && !m_fading;
}

void RecordingOverlayManager::pressStopButton()
{
    if (onStopButtonPressed)
        onStopButtonPressed();
}

void RecordingOverlayManager::pressUpdatePill()
{
    if (onUpdateOverlayPressed)
        onUpdateOverlayPressed();
}

bool RecordingOverlayManager::computeCompact()
{
    // Read again on each show, so a changed preference takes effect the next time the overlay
    // appears. Storing it in the state as well keeps the view's look in step with the panel size
    // that show() derives from the returned value.
    const bool compact =
        OverlayPlacement::compactFromStoredValue(m_defaults.object(OverlayPlacement::compactPreferenceKey));
    m_state.setIsCompact(compact);
    return compact;
}

GlassOverlayView* RecordingOverlayManager::makeView()
{
    // The buttons read the callbacks when clicked, and do nothing once the manager is gone.
    const QPointer<RecordingOverlayManager> self(this);
    return new GlassOverlayView(
        m_state,
        [self] {
            if (self)
                self->pressStopButton();
        },
        [self] {
            if (self)
                self->pressUpdatePill();
        });
}

void RecordingOverlayManager::refreshMouseEvents()
{
    if (m_panel)
        m_panel->setAcceptsMouseEvents(
            OverlayPlacement::acceptsMouseEvents(m_state.phase(), m_state.recordingTriggerMode()));
}

QScreen* RecordingOverlayManager::targetScreen() const
{
    // The screen the user works on is the one with the keyboard focus: the active
    // window's. The window system speaks in device pixels; a screen's logical geometry
    // keeps its device position and divides its size by the pixel ratio.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (const std::optional<QRect> frame = m_desktop ? m_desktop->activeWindowFrame() : std::nullopt) {
        QList<QRect> devicePixels;
        for (const QScreen* screen : screens) {
            const QRect g = screen->geometry();
            // A screen at (1920, 0) of logical size 1920x1080 and ratio 2 becomes 3840x2160 at
            // (1920, 0), which can be compared with the window's frame.
            devicePixels.append(QRect(g.topLeft(), (QSizeF(g.size()) * screen->devicePixelRatio()).toSize()));
        }
        const int index = OverlayPlacement::screenOfWindow(devicePixels, *frame);
        // A window that overlaps no screen falls through to the pointer's screen.
        if (index >= 0)
            return screens.at(index);
    }
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void RecordingOverlayManager::show(bool animated)
{
    QScreen* screen = targetScreen();
    // Leaving before the counter moves means a running fade carries on undisturbed.
    if (!screen)
        return;
    const QSize size = GlassOverlayView::panelSize(computeCompact());
    const OverlayPlacement::Frames frames =
        OverlayPlacement::frames(QRectF(screen->geometry()), QRectF(screen->availableGeometry()), QSizeF(size));
    const QRect finalFrame = frames.finalFrame.toRect();
    // Makes the callbacks of a fade already running do nothing from here on. Clearing m_fading as
    // well lets a later dismissal start a fade of its own.
    ++m_showGeneration;
    m_fading = false;

    if (m_panel) {
        // Reuse, also of a panel that is fading out: no slide, whatever was asked.
        if (m_slide)
            m_slide->stop();
        // The panel may still have the click handling of the previous phase.
        refreshMouseEvents();
        m_panel->setGeometry(finalFrame);
        m_panel->setContent(makeView());
        m_panel->setWindowOpacity(1);
        m_panel->show();
        m_panel->raise();
        return;
    }

    // Asked anew for every panel: a compositor may have started or stopped since.
    m_panel = new OverlayPanel(m_desktop && m_desktop->isCompositing());
    refreshMouseEvents();
    m_panel->setContent(makeView());
    if (!animated) {
        m_panel->setGeometry(finalFrame);
        m_panel->setWindowOpacity(1);
        m_panel->show();
        m_panel->raise();
        return;
    }
    const QRect start = frames.slideStart.toRect();
    // Position and zero opacity are set before the window is shown, so it does not flash at full
    // strength or in the wrong place before the first animation step.
    m_panel->setGeometry(start);
    m_panel->setWindowOpacity(0);
    m_panel->show();
    m_panel->raise();

    auto* slide = new QVariantAnimation(this);
    QEasingCurve curve;
    curve.setCustomType(&OverlayMotion::slideInProgress);
    slide->setEasingCurve(curve);
    slide->setDuration(OverlayMotion::slideInMs);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    const QPointer<OverlayPanel> panel = m_panel;
    connect(slide, &QVariantAnimation::valueChanged, this, [panel, start, finalFrame](const QVariant& value) {
        if (!panel)
            return;
        // The value has already been eased and drives both position and opacity. With a start y of
        // -108 and a final y of 8, a value of 0.25 gives y = -108 + 116 * 0.25 = -79 at a quarter
        // opacity.
        const double v = value.toDouble();
        const QPointF from = start.topLeft();
        const QPointF to = finalFrame.topLeft();
        panel->move((from + (to - from) * v).toPoint());
        panel->setWindowOpacity(v);
    });
    m_slide = slide;
    // The animation deletes itself when it ends or is stopped, which also clears m_slide; the null
    // checks before stop() rely on that.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordingOverlayManager::fadeOut()
{
    // A second dismissal during a fade does not restart it.
    if (!m_panel || m_fading)
        return;
    // The slide also writes the opacity, so the two must not run together.
    if (m_slide)
        m_slide->stop();
    m_fading = true;
    // If this fade captures 5 and a show then raises the counter to 6, its remaining steps see 5
    // against 6 and leave the panel alone, though the animation itself runs to its end.
    const quint64 generation = m_showGeneration;
    const QPointer<OverlayPanel> panel = m_panel;
    auto* fade = new QVariantAnimation(this);
    QEasingCurve curve;
    curve.setCustomType(&OverlayMotion::fadeOutProgress);
    fade->setEasingCurve(curve);
    fade->setDuration(OverlayMotion::fadeOutMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // A show during the fade brings the panel back at full opacity; from then on this
    // fade must neither dim it nor take it away.
    connect(fade, &QVariantAnimation::valueChanged, this, [this, panel, generation](const QVariant& value) {
        if (panel && generation == m_showGeneration)
            panel->setWindowOpacity(value.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, this, [this, panel, generation] {
        if (!panel || generation != m_showGeneration || panel != m_panel)
            return;
        panel->hide();
        // With the pointer cleared, the next show builds a fresh panel instead of reviving one
        // that is about to be deleted. Deletion waits for the event loop.
        m_panel = nullptr;
        m_fading = false;
        panel->deleteLater();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
