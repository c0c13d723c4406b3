/*
 * Runs the setup flow: it holds the state, decides which step is current, and draws that step over
 * a fixed bottom bar. Changes from the app, the session, the metadata cache and the defaults queue
 * a refresh(), while the view's own actions often call it directly. refresh() announces itself,
 * updates the bar, then either rebuilds the step or runs the updaters the step registered when it
 * was built. setCurrentStep() is the way between steps and wraps the change in stepWillDisappear()
 * and stepDidAppear(), which stop and start the permission polling. Work tied to visibility starts
 * in viewDidAppear() and ends in viewDidDisappear(), with m_onScreen keeping the two paired.
 */
#include "onboarding/SetupView.h"

#include "app/AppState.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "onboarding/GitHubMetadataCache.h"
#include "onboarding/ProviderKeyCheck.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupCodeStep.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupInputRules.h"
#include "onboarding/SetupLiveTest.h"
#include "onboarding/SetupLiveTestStep.h"
#include "onboarding/SetupPermissionListStep.h"
#include "onboarding/SetupPermissionStep.h"
#include "onboarding/SetupPreferenceStep.h"
#include "onboarding/SetupPrimaryButton.h"
#include "onboarding/SetupProviderSettingsSheet.h"
#include "onboarding/SetupReadyStep.h"
#include "onboarding/SetupRepeatingTimer.h"
#include "onboarding/SetupShortcutOverlayStep.h"
#include "onboarding/SetupShortcutStep.h"
#include "onboarding/SetupSignInStep.h"
#include "onboarding/SetupStepIndicator.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "onboarding/SetupWelcomeStep.h"
#include "platform/Permissions.h"
#include "platform/UserDefaults.h"
#include "session/PermissionTexts.h"
#include "shortcuts/ShortcutRoleSection.h"
#include "ui/BoundText.h"
#include "ui/ThemeLabel.h"
#include "ui/ThemeScrollBar.h"
#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace T = ZerbKorvelTheme;
using Step = SetupView::SetupStep;

namespace {

// One name for reading, writing and recognising the change signal; the three have to agree for the
// overlay choice to redraw.
const QString kUseCompactOverlayKey = QStringLiteral("use_compact_overlay");

// Keeps the step indicator of the bottom bar centred over the bar where that leaves it
// clear of the two buttons; otherwise centred in the space between them, or hidden when
// that space is too narrow for it.
class IndicatorPlacer final : public QObject {
public:
    // The indicator is the parent, so the placer goes away with it.
    IndicatorPlacer(SetupStepIndicator* indicator, QWidget* back, QWidget* primary)
        : QObject(indicator), m_indicator(indicator), m_back(back), m_primary(primary)
    {
    }

protected:
    // Watches the bar and both buttons, since a change in any of them alters the free space. The
    // event is passed on and never swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Tries the middle of the bar first. With a bar of 520 and an indicator of 120 that is x =
    // 200; if the primary button starts at 300, the right limit is 288 and 320 would cross it.
    // With a left limit of 92 the free space is 196, so x becomes 92 + 38 = 130.
    void place()
    {
        QWidget* bar = m_indicator->parentWidget();
        const QSize size = m_indicator->sizeHint();
        constexpr int gap = 12;
        // Visibility is asked relative to the bar, so the answer is right before the window is
        // shown as well. A hidden button takes no space, and its side reaches to the bar's edge.
        const int left = m_back->isVisibleTo(bar) ? m_back->geometry().right() + gap : 0;
        const int right = m_primary->isVisibleTo(bar) ? m_primary->geometry().left() - gap : bar->width();
        int x = (bar->width() - size.width()) / 2;
        if (x < left || x + size.width() > right)
            x = left + (right - left - size.width()) / 2;
        const bool fits = right - left >= size.width();
        m_indicator->setGeometry(x, (bar->height() - size.height()) / 2, size.width(), size.height());
        if (m_indicator->isVisibleTo(bar) != fits)
            m_indicator->setVisible(fits);
    }

    SetupStepIndicator* m_indicator;
    QWidget* m_back;
    QWidget* m_primary;
};

} // namespace

// --- steps and their arithmetic

const QList<Step>& SetupView::totalSteps()
{
    // The size of this list is the total in the counter and the number of dots, while positions
    // come from the raw values. A new step has to be added here, in stepFromRawValue()'s range and
    // in rebuildStep().
    static const QList<Step> steps{Step::welcome,     Step::auth,     Step::verifyCode,
                                   Step::permissions, Step::shortcut, Step::ready};
    return steps;
}

std::optional<Step> SetupView::stepFromRawValue(int rawValue)
{
    // Keeps the cast below to the six known values; nextStep() and previousStep() rely on the
    // empty answer to stop at the ends.
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return Step(rawValue);
}

Step SetupView::nextStep(Step step)
{
    // Past the last step the answer stays ready, so moving on from there cannot leave the flow.
    return stepFromRawValue(int(step) + 1).value_or(Step::ready);
}

Step SetupView::previousStep(Step step)
{
    return stepFromRawValue(int(step) - 1).value_or(Step::welcome);
}

QString SetupView::counterText(Step step)
{
    // Raw values count from zero and the text from one: raw value 2 gives "3 / 6".
    return QString::number(int(step) + 1) + QStringLiteral(" / ") + QString::number(totalSteps().size());
}

QUrl SetupView::zerbkorvelRepoURL()
{
    return QUrl(QStringLiteral("https://github.com/zerbkorvel/zerbkorvel"));
}

bool SetupView::openURL(const QUrl& url)
{
    // Only web addresses are handed to the desktop. A file path, a mail link or any other scheme
    // returns false without opening anything.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

// --- construction

SetupView::SetupView(std::function<void()> onComplete, AppState& appState, Services services, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)), m_appState(appState), m_services(services)
{
    // These services are used without a null check from here on, so the caller has to supply them;
    // the assertion checks this in debug builds only. They are borrowed and must outlive the view.
    Q_ASSERT(m_services.cloudSession && m_services.permissions && m_services.defaults && m_services.scheduler &&
             m_services.githubCache);
    // Only a sign-out whose tokens the keyring kept has something to say on a new form;
    // an earlier window's failed sign-in does not.
    m_state.authError = m_services.cloudSession->signOutKeyringNote();
    setObjectName(QStringLiteral("SetupView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    setPalette(pal);
    // Short enough for a 768-pixel laptop screen with a panel and the title bar: below the
    // step's own height the step scrolls, the bottom bar stays.
    setMinimumSize(520, minimumHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stepScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    ThemeScrollBar::makeSlim(scroll->verticalScrollBar());
    scroll->viewport()->setAutoFillBackground(false); // the view's paper shows through
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("stepContent"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(40, 32, 40, 32);
    scroll->setWidget(content);
    // The step's area has the only stretch in the column, so it takes the height that the hairline
    // and the bar leave over.
    column->addWidget(scroll, 1);

    auto* hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette hairPalette = hairline->palette();
    hairPalette.setColor(QPalette::Window, T::hair());
    hairline->setPalette(hairPalette);
    column->addWidget(hairline);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, T::paper2());
    bar->setPalette(barPalette);
    auto* barGrid = new QGridLayout(bar);
    barGrid->setContentsMargins(20, 20, 20, 20);
    // The indicator stands centred over the bar, out of its layout: it is moved to the free
    // space between the two buttons when a long title would run into it.
    m_indicator = new SetupStepIndicator(bar);
    auto* row = new QHBoxLayout;
    m_backButton =
        SetupChrome::flatButton(QStringLiteral("Назад"), T::Typography::body(13, QFont::Medium), T::warm(), bar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    connect(m_backButton, &QPushButton::clicked, this, &SetupView::goBack);
    row->addWidget(m_backButton);
    row->addStretch(1);
    m_primary = new SetupPrimaryButton(bar);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    connect(m_primary, &QAbstractButton::clicked, this, &SetupView::pressPrimary);
    row->addWidget(m_primary);
    barGrid->addLayout(row, 0, 0);
    column->addWidget(bar);
    auto* placer = new IndicatorPlacer(m_indicator, m_backButton, m_primary);
    for (QWidget* watched : {bar, static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_primary)})
        watched->installEventFilter(placer);

    // AppState announces a change before it stores it: redraw on the next turn.
    connect(&m_appState, &AppState::objectWillChange, this, &SetupView::scheduleRefresh);
    // The session and the metadata cache go through the queued refresh as well, so a step is not
    // rebuilt in the middle of the code that sent the signal.
    connect(m_services.cloudSession, &CloudSession::stateChanged, this, &SetupView::scheduleRefresh);
    connect(m_services.githubCache, &GitHubMetadataCache::objectWillChange, this, &SetupView::scheduleRefresh);
    // The defaults hold other settings too; only the overlay choice is drawn from them here.
    connect(m_services.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kUseCompactOverlayKey)
            scheduleRefresh();
    });
    // Made before the live test, which is built on it.
    m_testHotkeyHarness = std::make_unique<SetupTestHotkeyHarness>(m_appState.keyEventSource(), *m_services.scheduler,
                                                                   m_appState.shortcutMonitoring().desktopShortcuts());
    m_liveTest = std::make_unique<SetupLiveTest>(m_appState, m_state, *m_testHotkeyHarness,
                                                 SetupLiveTest::Dependencies{}, [this] { scheduleRefresh(); });
    // These carry the provider fields between the state and the settings sheet. Edits come back
    // through the connections below; the other direction is syncProviderTexts().
    m_apiBaseURLText = new BoundText(this);
    m_transcriptionAPIURLText = new BoundText(this);
    m_transcriptionAPIKeyText = new BoundText(this);
    connect(m_apiBaseURLText, &BoundText::changed, this, [this](const QString& v) { m_state.apiBaseURLInput = v; });
    connect(m_transcriptionAPIURLText, &BoundText::changed, this,
            [this](const QString& v) { m_state.transcriptionAPIURLInput = v; });
    connect(m_transcriptionAPIKeyText, &BoundText::changed, this,
            [this](const QString& v) { m_state.transcriptionAPIKeyInput = v; });
    // Comes last, because a step built here can ask the view for the harness, the live test or the
    // bound texts.
    refresh();
}

SetupView::~SetupView()
{
    // Run from here while the members it uses still exist, for a view destroyed without having
    // been hidden first.
    if (m_onScreen)
        viewDidDisappear();
    // The live test steps stop the test as they go: before the test itself does.
    qDeleteAll(findChildren<SetupLiveTestStep*>());
    // The sheet works on the bound texts. Both are children of the view, which would delete them
    // in order of creation, the texts before the sheet.
    delete m_providerSheet;
    // The live test was given the harness and the state, so it goes before those members do.
    m_liveTest.reset();
    wipePassword();
}

// Clears the password in the state and in the form. The field is found by the object name that
// SetupSignInStep gives it, so renaming it there would leave its text behind. clear() does not
// send textEdited, so the form does not write back into the state.
void SetupView::wipePassword()
{
    // Overwrite the characters before letting the buffer go.
    m_state.authPassword.fill(QChar(u'\0'));
    m_state.authPassword.clear();
    for (QLineEdit* field : findChildren<QLineEdit*>(QStringLiteral("authPasswordField")))
        field->clear();
}

// --- the bar

bool SetupView::isSignedIn() const
{
    return m_services.cloudSession->authState() == CloudSession::AuthState::signedIn;
}

// Tells whether the current step's own conditions allow moving on. Permissions need both the
// microphone and accessibility; screen recording is polled on that step but does not hold the user
// back.
bool SetupView::canContinueFromCurrentStep() const
{
    switch (m_state.currentStep) {
    case Step::auth:
        return isSignedIn();
    case Step::verifyCode:
        // The code step has no way on through the bar, whatever its state.
        return false;
    case Step::permissions:
        return m_state.micPermissionGranted && m_state.accessibilityGranted;
    case Step::welcome:
    case Step::shortcut:
    case Step::ready:
        return true;
    }
    // Reached only by a value outside the enumeration; the switch names every step and has no
    // default, so a compiler can warn when one is added.
    return true;
}

// Works out title, disabled, default and action from the state on each call. refresh() uses it to
// draw the button, and pressPrimary() and keyPressEvent() use it to decide, so what is shown and
// what happens follow the same rules.
SetupView::PrimaryButton SetupView::primaryButton() const
{
    using Action = PrimaryButton::Action;
    const QString next = QStringLiteral("Продолжить");
    switch (m_state.currentStep) {
    case Step::ready:
        return {QStringLiteral("Начать"), false, true, Action::complete};
    case Step::auth:
        // A signed-in user goes straight to permissions, since the next step by number would be
        // the code step.
        if (isSignedIn())
            return {next, false, true, Action::skipToPermissions};
        // The form has its own submit button, so the bar's button only tells what to do. Not being
        // the default, it also leaves Return alone.
        return {QStringLiteral("Войди или зарегистрируйся выше"), true, false, Action::none};
    case Step::verifyCode:
        return {QStringLiteral("Введи код выше"), true, false, Action::none};
    case Step::welcome:
    case Step::permissions:
    case Step::shortcut:
        break;
    }
    return {next, !canContinueFromCurrentStep(), true, Action::next};
}

void SetupView::pressPrimary()
{
    // Asked again instead of relying on the widget's enabled state: the state may have changed
    // since the last redraw, and the keyboard path does not go through the widget.
    const PrimaryButton button = primaryButton();
    if (button.disabled)
        return;
    switch (button.action) {
    case PrimaryButton::Action::none:
        return;
    case PrimaryButton::Action::complete:
        if (m_onComplete)
            m_onComplete();
        return;
    case PrimaryButton::Action::skipToPermissions:
        setCurrentStep(Step::permissions);
        return;
    case PrimaryButton::Action::next:
        setCurrentStep(nextStep(m_state.currentStep));
        return;
    }
}

void SetupView::goBack()
{
    // No way back from the first step, nor while a key is being checked, since the check's answer
    // moves on from whichever step is current by then.
    if (m_state.currentStep == Step::welcome || m_state.isValidatingKey)
        return;
    // The message belongs to the step being left and would otherwise still be there on return.
    m_state.keyValidationError.reset();
    setCurrentStep(previousStep(m_state.currentStep));
}

// Stores the provider address, then checks the key against it without blocking. isValidatingKey
// covers the time until the answer: it turns away a second call, stops goBack() and disables the
// back button.
void SetupView::validateAndContinue()
{
    if (m_state.isValidatingKey)
        return;
    const QString key = m_state.apiKeyInput.trimmed();
    // An empty or blank address means the default one, which is then also what gets stored.
    QString base = m_state.apiBaseURLInput.trimmed();
    if (base.isEmpty())
        base = PreferenceDefaults::defaultAPIBaseURL();
    // The chosen address is kept whatever the check says.
    m_appState.setApiBaseURL(base);
    m_state.isValidatingKey = true;
    m_state.keyValidationError.reset();
    refresh();
    // The check belongs to AppState: an accepted key is stored even when this view has gone.
    ProviderKeyCheck* check = ProviderKeyCheck::start(m_appState, key, base);
    const QPointer<SetupView> self(this);
    // Three outcomes: a valid key that was stored moves to the next step; a valid key that could
    // not be stored stays with the store's message; a refused key stays with a general one. The
    // flag is cleared first, so the redraw in each case enables the back button again.
    connect(check, &ProviderKeyCheck::finished, this, [self](bool valid, const QString& storeError) {
        if (!self)
            return;
        self->m_state.isValidatingKey = false;
        if (valid && !storeError.isEmpty()) {
            // Not a success: the key lasts only until quitting, and the step says so.
            self->m_state.keyValidationError = ProviderKeyCheck::storeRefusalText(storeError);
        } else if (valid) {
            self->setCurrentStep(nextStep(self->m_state.currentStep));
        } else {
            self->m_state.keyValidationError =
                QStringLiteral("Validation failed. Please check your API key and provider settings, then try again.");
        }
        self->refresh();
    });
}

// Return and Enter arrive here when the focused widget did not take them. They press the primary
// button only while it is both default and enabled; otherwise the event goes on to the base class.
void SetupView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const PrimaryButton button = primaryButton();
        if (button.isDefault && !button.disabled) {
            pressPrimary();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool SetupView::isCapturingShortcut() const
{
    return m_state.isCapturingHoldShortcut || m_state.isCapturingToggleShortcut;
}

// Acts on the change of "either one capturing", not on the single flag. Hold going on suspends
// monitoring; toggle going on as well changes nothing; the first to end changes nothing; the last
// to end resumes. Suspend and resume are thus called once each per stretch of capturing.
void SetupView::setCapturing(bool& flag, bool capturing)
{
    const bool before = isCapturingShortcut();
    flag = capturing;
    const bool after = isCapturingShortcut();
    if (before == after)
        return;
    if (after)
        m_appState.shortcutMonitoring().suspendHotkeyMonitoringForShortcutCapture();
    else
        m_appState.shortcutMonitoring().resumeHotkeyMonitoringAfterShortcutCapture();
}

void SetupView::setCapturingHoldShortcut(bool capturing)
{
    setCapturing(m_state.isCapturingHoldShortcut, capturing);
}

void SetupView::setCapturingToggleShortcut(bool capturing)
{
    setCapturing(m_state.isCapturingToggleShortcut, capturing);
}

void SetupView::selectShortcut(const ShortcutBinding& binding, ShortcutRole role)
{
    // The preferences answer with a message or with nothing. Storing the answer either way also
    // removes the message of an earlier refused pick.
    const std::optional<QString> message = m_appState.shortcutPreferences().setShortcut(binding, role);
    (role == ShortcutRole::hold ? m_state.holdShortcutValidationMessage : m_state.toggleShortcutValidationMessage) =
        message;
    refresh();
}

// Makes the choices for one role and ties them to the view: the capture flag is read and written
// through the setters, so monitoring is paused properly, and picks end in selectShortcut(). The
// lambdas hold the view by its address, so the section must not outlive it.
ShortcutRoleSection* SetupView::shortcutRoleSection(ShortcutRole role, QWidget* parent)
{
    const bool hold = role == ShortcutRole::hold;
    ShortcutCaptureFlag flag;
    flag.get = [this, hold] { return hold ? m_state.isCapturingHoldShortcut : m_state.isCapturingToggleShortcut; };
    flag.set = [this, hold](bool capturing) {
        if (hold)
            setCapturingHoldShortcut(capturing);
        else
            setCapturingToggleShortcut(capturing);
    };
    auto* section = new ShortcutRoleSection(
        m_appState, role,
        hold ? m_appState.shortcutPreferences().holdShortcut() : m_appState.shortcutPreferences().toggleShortcut(),
        hold ? m_state.holdShortcutValidationMessage : m_state.toggleShortcutValidationMessage, flag,
        [this, role](const ShortcutBinding& binding) { selectShortcut(binding, role); }, parent);
    section->setObjectName(hold ? QStringLiteral("holdEditor") : QStringLiteral("toggleEditor"));
    return section;
}

// Copies the stored shortcut and the last message into a section that already exists, so a redraw
// does not have to replace it and lose its focus.
void SetupView::refreshShortcutRoleSection(ShortcutRoleSection& section) const
{
    const bool hold = section.role() == ShortcutRole::hold;
    section.setSelection(hold ? m_appState.shortcutPreferences().holdShortcut()
                              : m_appState.shortcutPreferences().toggleShortcut());
    section.setValidationMessage(hold ? m_state.holdShortcutValidationMessage
                                      : m_state.toggleShortcutValidationMessage);
}

QWidget* SetupView::holdShortcutStep(QWidget* parent)
{
    return new SetupShortcutStep(ShortcutRole::hold, *this, parent);
}

QWidget* SetupView::toggleShortcutStep(QWidget* parent)
{
    return new SetupShortcutStep(ShortcutRole::toggle, *this, parent);
}

QWidget* SetupView::vocabularyStep(QWidget* parent)
{
    return new SetupPreferenceStep(SetupPreferenceStep::Kind::vocabulary, *this, parent);
}

QWidget* SetupView::commandModeStep(QWidget* parent)
{
    return new SetupPreferenceStep(SetupPreferenceStep::Kind::commandMode, *this, parent);
}

QWidget* SetupView::launchAtLoginStep(QWidget* parent)
{
    return new SetupPreferenceStep(SetupPreferenceStep::Kind::launchAtLogin, *this, parent);
}

QWidget* SetupView::overlayStyleStep(QWidget* parent)
{
    return new SetupPreferenceStep(SetupPreferenceStep::Kind::overlayStyle, *this, parent);
}

QWidget* SetupView::testTranscriptionStep(QWidget* parent)
{
    return new SetupLiveTestStep(*this, parent);
}

// Makes one numbered line of instructions. The number sits in a narrow column of fixed width,
// aligned right, so the texts of several rows start at the same x.
QWidget* SetupView::instructionRow(const QString& number, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("instructionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QFont numberFont = T::Typography::body(12.5);
    // The ordinal is shown as it is; only the instruction is looked up for translation.
    QLabel* label = ThemeLabel::plain(number + QStringLiteral("."), numberFont, T::warm(), row);
    label->setObjectName(QStringLiteral("instructionNumber"));
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(label, 0, Qt::AlignTop);
    // The text itself is the lookup key, in the context "SetupView". Where no translation is found
    // it is shown as passed in.
    QLabel* body = ThemeLabel::plain(QCoreApplication::translate("SetupView", text.toUtf8().constData()),
                                     T::Typography::body(12.5), T::ink(), row);
    body->setObjectName(QStringLiteral("instructionText"));
    body->setWordWrap(true);
    // Aligned to the top like the number, so the ordinal stays level with the first line when the
    // text wraps.
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Links in an instruction take the brand colour.
    QPalette palette = body->palette();
    palette.setColor(QPalette::Link, T::accent());
    body->setPalette(palette);
    line->addWidget(body, 1, Qt::AlignTop);
    return row;
}

void SetupView::setCustomVocabularyInput(const QString& text)
{
    m_state.customVocabularyInput = text;
}

void SetupView::saveCustomVocabularyAndContinue()
{
    // Trimmed on saving only; the state keeps what was typed, spaces included.
    m_appState.setCustomVocabulary(SetupInputRules::trimmingWhitespaceAndNewlines(m_state.customVocabularyInput));
    setCurrentStep(nextStep(m_state.currentStep));
}

void SetupView::setApiKeyInput(const QString& text)
{
    m_state.apiKeyInput = text;
}

void SetupView::setApiBaseURLInput(const QString& text)
{
    m_state.apiBaseURLInput = text;
    // The bound text is set as well, or an open settings sheet would go on showing the old
    // address.
    m_apiBaseURLText->setValue(text);
}

// Pushes the three provider fields from the state into the bound texts. Needed wherever the state
// was loaded or may have changed without them: on appearing and before the sheet opens.
void SetupView::syncProviderTexts()
{
    m_apiBaseURLText->setValue(m_state.apiBaseURLInput);
    m_transcriptionAPIURLText->setValue(m_state.transcriptionAPIURLInput);
    m_transcriptionAPIKeyText->setValue(m_state.transcriptionAPIKeyInput);
}

void SetupView::setShowingProviderSettingsSheet(bool showing)
{
    m_state.showingProviderSettingsSheet = showing;
    // Closing only asks the sheet to reject; the finished handler below then drops the pointer.
    // With no sheet open there is nothing more to do than clear the flag.
    if (!showing) {
        if (m_providerSheet)
            providerSettingsSheet()->reject();
        return;
    }
    // A second request while the sheet is open keeps it, along with what is being typed there.
    if (m_providerSheet)
        return;
    syncProviderTexts();
    auto* sheet = new SetupProviderSettingsSheet(m_appState, *m_apiBaseURLText, *m_transcriptionAPIURLText,
                                                 *m_transcriptionAPIKeyText, this);
    m_providerSheet = sheet;
    // However the sheet closes ("Готово", Escape, the window), the flag follows.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_state.showingProviderSettingsSheet = false;
        // The signal comes from the sheet itself, so it cannot be deleted on the spot. The pointer
        // is cleared at once, which lets a new sheet open before the old one is gone.
        sheet->deleteLater();
        m_providerSheet = nullptr;
    });
    // open() returns immediately, which is why the result is handled in the connection above and
    // not after this line.
    sheet->open();
}

// Null while no sheet is open. The cast holds because setShowingProviderSettingsSheet() stores
// nothing but this type.
SetupProviderSettingsSheet* SetupView::providerSettingsSheet() const
{
    return static_cast<SetupProviderSettingsSheet*>(m_providerSheet.data());
}

bool SetupView::useCompactOverlay() const
{
    const QVariant stored = m_services.defaults->object(kUseCompactOverlayKey);
    // Only a stored boolean counts. A missing value, or one of another type such as the text
    // "false", gives the compact overlay.
    return stored.metaType().id() == QMetaType::Bool ? stored.toBool() : true;
}

void SetupView::setUseCompactOverlay(bool compact)
{
    m_services.defaults->setBool(kUseCompactOverlayKey, compact);
    refresh();
}

// --- appearing and disappearing

void SetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimised window keeps m_onScreen, so restoring it does not run viewDidAppear() again and
    // replace what the user typed with the stored values.
    if (!m_onScreen)
        viewDidAppear();
}

void SetupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still the flow's; only a real hide or close ends it.
    if (m_onScreen && !event->spontaneous())
        viewDidDisappear();
}

void SetupView::viewDidAppear()
{
    // Set before anything else, because setCurrentStep() runs the step hooks only while it is
    // true, and stepDidAppear() below may change the step.
    m_onScreen = true;
    // The inputs start from the stored settings each time the view appears; text typed earlier but
    // not saved is replaced.
    m_state.apiKeyInput = m_appState.apiKey();
    m_state.apiBaseURLInput = m_appState.apiBaseURL();
    m_state.transcriptionAPIURLInput = m_appState.transcriptionAPIURL();
    m_state.transcriptionAPIKeyInput = m_appState.transcriptionAPIKey();
    m_state.customVocabularyInput = m_appState.customVocabulary();
    syncProviderTexts();
    checkMicPermission();
    checkAccessibility();
    fetchRepositoryMetadataAfterPaint();
    refresh();
    // Comes after refresh(), so the step's widgets exist when its polling starts or its focus is
    // chosen.
    stepDidAppear();
}

// Puts the repository request off until the first frame is out. An exposed window needs just one
// more turn of the loop, a window not yet exposed is watched by eventFilter(), and the timer
// covers the cases where no expose event arrives, including a missing window handle.
void SetupView::fetchRepositoryMetadataAfterPaint()
{
    m_metadataFetchPending = true;
    if (!m_metadataFetchFallback) {
        m_metadataFetchFallback = new QTimer(this);
        m_metadataFetchFallback->setSingleShot(true);
        m_metadataFetchFallback->setInterval(1000);
        connect(m_metadataFetchFallback, &QTimer::timeout, this, &SetupView::fetchPendingRepositoryMetadata);
    }
    // Starting a timer that is already running gives it a full second again, so a quick hide and
    // show does not fire early.
    m_metadataFetchFallback->start();
    // A window paints and puts its frame on screen while it handles its expose event; what
    // is posted from there comes after that frame.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->isExposed())
        QTimer::singleShot(0, this, &SetupView::fetchPendingRepositoryMetadata);
    else if (handle)
        handle->installEventFilter(this);
}

// Can be reached from the posted call, from several expose events and from the fallback timer. The
// first to arrive takes the pending mark and fetches; the others find it gone and return.
void SetupView::fetchPendingRepositoryMetadata()
{
    if (QWindow* handle = window()->windowHandle())
        handle->removeEventFilter(this);
    if (!std::exchange(m_metadataFetchPending, false))
        return;
    m_metadataFetchFallback->stop();
    m_services.githubCache->fetchIfNeeded();
}

void SetupView::viewDidDisappear()
{
    m_onScreen = false;
    // Gone before its first frame: its prefetch goes with it.
    if (std::exchange(m_metadataFetchPending, false)) {
        m_metadataFetchFallback->stop();
        if (QWindow* handle = window()->windowHandle())
            handle->removeEventFilter(this);
    }
    // The view polls permissions only while it is on screen. This also covers a close from the
    // permissions step, where stepWillDisappear() does not run.
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    // A capture cut short by closing the window would otherwise leave the app's shortcuts
    // suspended.
    m_appState.shortcutMonitoring().resumeHotkeyMonitoringAfterShortcutCapture();
}

// Goes in a fixed order: the old step's polling stops, the state changes, the new step is built,
// then its arrival is handled. Off screen the two hooks are left out, and viewDidAppear() runs
// stepDidAppear() later for the step current by then.
void SetupView::setCurrentStep(Step step)
{
    // Choosing the current step again redraws it but does not restart its polling.
    if (step == m_state.currentStep) {
        refresh();
        return;
    }
    const Step old = m_state.currentStep;
    if (m_onScreen)
        stepWillDisappear(old);
    m_state.currentStep = step;
    refresh();
    if (m_onScreen)
        stepDidAppear();
}

// Ends what stepDidAppear() started. Permissions is the only step with timers of its own, and a
// timer may not have been made yet.
void SetupView::stepWillDisappear(Step step)
{
    if (step == Step::permissions) {
        if (m_state.accessibilityTimer)
            m_state.accessibilityTimer->invalidate();
        if (m_state.screenRecordingTimer)
            m_state.screenRecordingTimer->invalidate();
    }
}

void SetupView::stepDidAppear()
{
    switch (m_state.currentStep) {
    case Step::verifyCode:
        // The code step makes sense only while an address waits for its code. A signed-in user is
        // sent on to permissions, and one with no pending address back to sign-in. Either way
        // setCurrentStep() is entered again from within itself, which works because the first call
        // has nothing left to do.
        if (isSignedIn()) {
            setCurrentStep(Step::permissions);
        } else if (!m_services.cloudSession->pendingVerificationEmail()) {
            setCurrentStep(Step::auth);
        } else {
            // Puts the focus on the first cell; the refresh lets the step apply it.
            m_state.focusedCodeIndex = 0;
            refresh();
        }
        return;
    case Step::permissions:
        startAccessibilityPolling();
        startScreenRecordingPolling();
        return;
    default:
        return;
    }
}

// --- drawing

void SetupView::scheduleRefresh()
{
    m_queuedRefresh.request();
}

// Brings the whole view in line with the state. Listeners to refreshed hear of it first, then the
// bar is set, and last the step is either rebuilt or updated in place.
void SetupView::refresh()
{
    Q_EMIT refreshed();
    const PrimaryButton button = primaryButton();
    m_backButton->setVisible(isBackVisible());
    m_backButton->setEnabled(!m_state.isValidatingKey);
    m_primary->setText(button.title);
    m_primary->setEnabled(!button.disabled);
    // A longer or shorter title changes the button's width. The layout has to measure it again,
    // and the move that follows makes the placer find a new spot for the indicator.
    m_primary->updateGeometry();
    m_indicator->setCurrent(int(m_state.currentStep), int(totalSteps().size()));

    // Sign-in is the one step built in two shapes. Signing in while it is shown turns the number
    // from 0 to 1, which forces a rebuild although the step is the same.
    const int shape = m_state.currentStep == Step::auth ? int(isSignedIn()) : 0;
    if (m_builtStep != m_state.currentStep || shape != m_builtShape) {
        m_builtShape = shape;
        rebuildStep();
        // rebuildStep() runs the new updaters itself, so falling through would run them twice.
        return;
    }
    for (const auto& update : m_stepUpdaters)
        update();
}

void SetupView::rebuildStep()
{
    // Moving on by keyboard leaves the focus where the old step's control handed it (often
    // "Назад", once the pressed button was disabled): Return would then go back, not on.
    // The window takes it, so Return is the step's default action until Tab moves on.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused == m_backButton || (m_stepWidget && m_stepWidget->isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
    // The updaters hold bare pointers to the old step's widgets and must be gone before those
    // widgets are.
    m_stepUpdaters.clear();
    // Forgetting the focus last applied lets the new step apply its own, even when the index is
    // the same as before.
    m_appliedFocus.reset();
    if (m_stepWidget) {
        // The old step may be the sender of the change that brought us here.
        m_contentLayout->removeWidget(m_stepWidget);
        m_stepWidget->hide();
        // Out of the view's tree at once, so searches by object name and the focus order no longer
        // meet the old step while it waits to be deleted.
        m_stepWidget->setParent(nullptr);
        m_stepWidget->deleteLater();
    }
    m_builtStep = m_state.currentStep;
    // The flow object lives only during this call but writes into the view's members. What a step
    // needs later has to go through onRefresh() and must not refer to the flow.
    SetupFlowStep flow(*this, m_stepUpdaters, m_appliedFocus);
    QWidget* step = nullptr;
    switch (m_state.currentStep) {
    case Step::welcome:
        step = SetupWelcomeStep::build(flow);
        break;
    case Step::auth:
        step = SetupSignInStep::build(flow);
        break;
    case Step::verifyCode:
        step = SetupCodeStep::build(flow);
        break;
    case Step::permissions:
        step = SetupPermissionListStep::build(flow);
        break;
    case Step::shortcut:
        step = SetupShortcutOverlayStep::build(flow);
        break;
    case Step::ready:
        step = SetupReadyStep::build(flow);
        break;
    }
    step->setObjectName(QStringLiteral("step_%1").arg(int(m_state.currentStep)));
    m_stepWidget = step;
    m_contentLayout->addWidget(step);
    placeBarLastInFocusChain(step);
    // A child added to a window already on screen stays hidden until shown. In a hidden view it
    // appears along with the view.
    if (isVisible())
        step->show();
    // The first run fills in what the builders left open, such as the sign-in button's title and
    // the tabs' styles.
    for (const auto& update : m_stepUpdaters)
        update();
}

void SetupView::placeBarLastInFocusChain(QWidget* step)
{
    // The bar was made before any step, so Tab would reach "Назад" before the step's first
    // field: the step's controls come first, top to bottom, then the bar's.
    QWidget* last = nullptr;
    // The focus chain is a ring, so the walk ends on returning to the step. It remembers the last
    // control inside the step that Tab can reach, skipping the bar and widgets that take focus by
    // mouse alone.
    for (QWidget* w = step->nextInFocusChain(); w && w != step; w = w->nextInFocusChain())
        if (step->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            last = w;
    // A step without such a control leaves the bar's order as it is.
    if (!last)
        return;
    // Seen round the circle, the bar already follows the step's last control, and Qt then
    // changes nothing: the primary button is moved in first, which breaks that.
    QWidget::setTabOrder(last, m_primary);
    // The back button is put between the step and the primary button, which gives the order step,
    // back, primary.
    QWidget::setTabOrder(last, m_backButton);
    QWidget::setTabOrder(m_backButton, m_primary);
}

bool SetupView::eventFilter(QObject* watched, QEvent* event)
{
    // Waits for the window's first frame on behalf of fetchRepositoryMetadataAfterPaint(). An
    // expose event is also sent when a window becomes covered, hence the check of isExposed().
    if (event->type() == QEvent::Expose && m_metadataFetchPending) {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle && handle->isExposed())
            QTimer::singleShot(0, this, &SetupView::fetchPendingRepositoryMetadata);
    }
    // A press on a code cell moves the flow's focus to it. The index is read from the object name
    // after the nine characters of the prefix, so "codeCell_3" gives 3. The event is not consumed
    // and still reaches the cell.
    if (event->type() == QEvent::MouseButtonPress) {
        const QString name = watched->objectName();
        if (name.startsWith(QLatin1String("codeCell_")))
            focusCodeCell(name.mid(9).toInt());
    }
    return QWidget::eventFilter(watched, event);
}
