#include "onboarding/SetupView.h"

#include "app/ActivitySpinner.h"
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/CappedColumnLayout.h"
#include "app/SymbolIcons.h"
#include "app/ZerbKorvelTheme.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "onboarding/GitHubMetadataCache.h"
#include "onboarding/HowToRow.h"
#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupInputRules.h"
#include "onboarding/SetupLiveTest.h"
#include "onboarding/SetupLiveTestStep.h"
#include "onboarding/SetupPermissionStep.h"
#include "onboarding/SetupPreferenceStep.h"
#include "onboarding/SetupProviderSettingsSheet.h"
#include "onboarding/SetupRepeatingTimer.h"
#include "onboarding/SetupShortcutStep.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "platform/Permissions.h"
#include "platform/UserDefaults.h"
#include "settingswindow/BoundText.h"
#include "settingswindow/ProviderKeyCheck.h"
#include "shortcuts/ShortcutRoleSection.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using SetupChrome::plainLabel;
using Step = SetupView::SetupStep;

namespace {

const QString kUseCompactOverlayKey = QStringLiteral("use_compact_overlay");

// A rounded card with a fill and a hairline border.
class Card : public QWidget {
public:
    Card(QColor fill, QColor border, qreal radius, QWidget* parent)
        : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
    {
    }
    void setColors(QColor fill, QColor border, qreal borderWidth = 1)
    {
        m_fill = fill;
        m_border = border;
        m_borderWidth = borderWidth;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = m_borderWidth;
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.setPen(m_border.alpha() ? QPen(m_border, w) : QPen(Qt::NoPen));
        p.setBrush(m_fill);
        p.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    qreal m_borderWidth = 1;
};

// A plain-text button without system chrome.
QPushButton* flatButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "padding: 8px 14px; }")
                              .arg(color.name()));
    return button;
}

QString emailPlaceholder()
{
    return QStringLiteral("you@example.com");
}

// Lays a widget out centred between two flexible spaces.
// Keeps the step indicator of the bottom bar centred over the bar where that leaves it
// clear of the two buttons; otherwise centred in the space between them, or hidden when
// that space is too narrow for it.
class IndicatorPlacer final : public QObject {
public:
    IndicatorPlacer(SetupStepIndicator* indicator, QWidget* back, QWidget* primary)
        : QObject(indicator), m_indicator(indicator), m_back(back), m_primary(primary)
    {
    }

protected:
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
    void place()
    {
        QWidget* bar = m_indicator->parentWidget();
        const QSize size = m_indicator->sizeHint();
        constexpr int gap = 12;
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

QWidget* centredColumn(QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    // A width-limited content (its own cap, or a capped block in it) stands centred, and
    // its wrapped labels get the height for the width it really gets.
    column->addWidget(CappedColumnLayout::wrap(content, QWIDGETSIZE_MAX, Qt::AlignHCenter, page));
    column->addStretch(1);
    return page;
}

} // namespace

// --- steps and their arithmetic

const QList<Step>& SetupView::totalSteps()
{
    static const QList<Step> steps{Step::welcome,     Step::auth,     Step::verifyCode,
                                   Step::permissions, Step::shortcut, Step::ready};
    return steps;
}

std::optional<Step> SetupView::stepFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return Step(rawValue);
}

Step SetupView::nextStep(Step step)
{
    return stepFromRawValue(int(step) + 1).value_or(Step::ready);
}

Step SetupView::previousStep(Step step)
{
    return stepFromRawValue(int(step) - 1).value_or(Step::welcome);
}

QString SetupView::counterText(Step step)
{
    return QString::number(int(step) + 1) + QStringLiteral(" / ") + QString::number(totalSteps().size());
}

QUrl SetupView::zerbkorvelRepoURL()
{
    return QUrl(QStringLiteral("https://github.com/zerbkorvel/zerbkorvel"));
}

bool SetupView::openURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

// --- construction

SetupView::SetupView(std::function<void()> onComplete, AppState& appState, Services services, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)), m_appState(appState), m_services(services)
{
    Q_ASSERT(m_services.cloudSession && m_services.permissions && m_services.defaults && m_services.scheduler &&
             m_services.githubCache);
    // What the last sign-in step left to say (a keyring that kept the sign-out's tokens,
    // say) waits on the sign-in form.
    m_state.authError = m_services.cloudSession->lastError();
    setObjectName(QStringLiteral("SetupView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    setPalette(pal);
    setMinimumSize(520, 720);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(40, 32, 40, 32);
    column->addWidget(content, 1);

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
    m_backButton = flatButton(QStringLiteral("Назад"), T::Typography::body(13, QFont::Medium), T::warm(), bar);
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
    connect(m_services.cloudSession, &CloudSession::stateChanged, this, &SetupView::scheduleRefresh);
    connect(m_services.githubCache, &GitHubMetadataCache::objectWillChange, this, &SetupView::scheduleRefresh);
    connect(m_services.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kUseCompactOverlayKey)
            scheduleRefresh();
    });
    m_testHotkeyHarness = std::make_unique<SetupTestHotkeyHarness>(m_appState.keyEventSource(), *m_services.scheduler);
    m_liveTest = std::make_unique<SetupLiveTest>(m_appState, m_state, *m_testHotkeyHarness,
                                                 SetupLiveTest::Dependencies{}, [this] { scheduleRefresh(); });
    m_apiBaseURLText = new BoundText(this);
    m_transcriptionAPIURLText = new BoundText(this);
    m_transcriptionAPIKeyText = new BoundText(this);
    connect(m_apiBaseURLText, &BoundText::changed, this, [this](const QString& v) { m_state.apiBaseURLInput = v; });
    connect(m_transcriptionAPIURLText, &BoundText::changed, this,
            [this](const QString& v) { m_state.transcriptionAPIURLInput = v; });
    connect(m_transcriptionAPIKeyText, &BoundText::changed, this,
            [this](const QString& v) { m_state.transcriptionAPIKeyInput = v; });
    refresh();
}

SetupView::~SetupView()
{
    if (m_onScreen)
        viewDidDisappear();
    // The live test steps stop the test as they go: before the test itself does.
    qDeleteAll(findChildren<SetupLiveTestStep*>());
    delete m_providerSheet;
    m_liveTest.reset();
    wipePassword();
}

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

bool SetupView::canContinueFromCurrentStep() const
{
    switch (m_state.currentStep) {
    case Step::auth:
        return isSignedIn();
    case Step::verifyCode:
        return false;
    case Step::permissions:
        return m_state.micPermissionGranted && m_state.accessibilityGranted;
    case Step::welcome:
    case Step::shortcut:
    case Step::ready:
        return true;
    }
    return true;
}

SetupView::PrimaryButton SetupView::primaryButton() const
{
    using Action = PrimaryButton::Action;
    const QString next = QStringLiteral("Продолжить");
    switch (m_state.currentStep) {
    case Step::ready:
        return {QStringLiteral("Начать"), false, true, Action::complete};
    case Step::auth:
        if (isSignedIn())
            return {next, false, true, Action::skipToPermissions};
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
    if (m_state.currentStep == Step::welcome || m_state.isValidatingKey)
        return;
    m_state.keyValidationError.reset();
    setCurrentStep(previousStep(m_state.currentStep));
}

void SetupView::validateAndContinue()
{
    if (m_state.isValidatingKey)
        return;
    const QString key = m_state.apiKeyInput.trimmed();
    QString base = m_state.apiBaseURLInput.trimmed();
    if (base.isEmpty())
        base = AppState::defaultAPIBaseURL();
    // The chosen address is kept whatever the check says.
    m_appState.setApiBaseURL(base);
    m_state.isValidatingKey = true;
    m_state.keyValidationError.reset();
    refresh();
    // The check belongs to AppState: an accepted key is stored even when this view has gone.
    ProviderKeyCheck* check = ProviderKeyCheck::start(m_appState, key, base);
    const QPointer<SetupView> self(this);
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

void SetupView::setCapturing(bool& flag, bool capturing)
{
    const bool before = isCapturingShortcut();
    flag = capturing;
    const bool after = isCapturingShortcut();
    if (before == after)
        return;
    if (after)
        m_appState.suspendHotkeyMonitoringForShortcutCapture();
    else
        m_appState.resumeHotkeyMonitoringAfterShortcutCapture();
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
    const std::optional<QString> message = m_appState.setShortcut(binding, role);
    (role == ShortcutRole::hold ? m_state.holdShortcutValidationMessage : m_state.toggleShortcutValidationMessage) =
        message;
    refresh();
}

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
        m_appState, role, hold ? m_appState.holdShortcut() : m_appState.toggleShortcut(),
        hold ? m_state.holdShortcutValidationMessage : m_state.toggleShortcutValidationMessage, flag,
        [this, role](const ShortcutBinding& binding) { selectShortcut(binding, role); }, parent);
    section->setObjectName(hold ? QStringLiteral("holdEditor") : QStringLiteral("toggleEditor"));
    return section;
}

void SetupView::refreshShortcutRoleSection(ShortcutRoleSection& section) const
{
    const bool hold = section.role() == ShortcutRole::hold;
    section.setSelection(hold ? m_appState.holdShortcut() : m_appState.toggleShortcut());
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

QWidget* SetupView::instructionRow(const QString& number, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("instructionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QFont numberFont = T::Typography::body(12.5);
    // The ordinal is shown as it is; only the instruction is looked up for translation.
    QLabel* label = plainLabel(number + QStringLiteral("."), numberFont, T::warm(), row);
    label->setObjectName(QStringLiteral("instructionNumber"));
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(label, 0, Qt::AlignTop);
    QLabel* body = plainLabel(QCoreApplication::translate("SetupView", text.toUtf8().constData()),
                              T::Typography::body(12.5), T::ink(), row);
    body->setObjectName(QStringLiteral("instructionText"));
    body->setWordWrap(true);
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
    m_apiBaseURLText->setValue(text);
}

void SetupView::syncProviderTexts()
{
    m_apiBaseURLText->setValue(m_state.apiBaseURLInput);
    m_transcriptionAPIURLText->setValue(m_state.transcriptionAPIURLInput);
    m_transcriptionAPIKeyText->setValue(m_state.transcriptionAPIKeyInput);
}

void SetupView::setShowingProviderSettingsSheet(bool showing)
{
    m_state.showingProviderSettingsSheet = showing;
    if (!showing) {
        if (m_providerSheet)
            providerSettingsSheet()->reject();
        return;
    }
    if (m_providerSheet)
        return;
    syncProviderTexts();
    auto* sheet = new SetupProviderSettingsSheet(m_appState, *m_apiBaseURLText, *m_transcriptionAPIURLText,
                                                 *m_transcriptionAPIKeyText, this);
    m_providerSheet = sheet;
    // However the sheet closes ("Готово", Escape, the window), the flag follows.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_state.showingProviderSettingsSheet = false;
        sheet->deleteLater();
        m_providerSheet = nullptr;
    });
    sheet->open();
}

SetupProviderSettingsSheet* SetupView::providerSettingsSheet() const
{
    return static_cast<SetupProviderSettingsSheet*>(m_providerSheet.data());
}

bool SetupView::useCompactOverlay() const
{
    const QVariant stored = m_services.defaults->object(kUseCompactOverlayKey);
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
    m_onScreen = true;
    m_state.apiKeyInput = m_appState.apiKey();
    m_state.apiBaseURLInput = m_appState.apiBaseURL();
    m_state.transcriptionAPIURLInput = m_appState.transcriptionAPIURL();
    m_state.transcriptionAPIKeyInput = m_appState.transcriptionAPIKey();
    m_state.customVocabularyInput = m_appState.customVocabulary();
    syncProviderTexts();
    checkMicPermission();
    checkAccessibility();
    m_services.githubCache->fetchIfNeeded();
    refresh();
    stepDidAppear();
}

void SetupView::viewDidDisappear()
{
    m_onScreen = false;
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    m_appState.resumeHotkeyMonitoringAfterShortcutCapture();
}

void SetupView::setCurrentStep(Step step)
{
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
        if (isSignedIn()) {
            setCurrentStep(Step::permissions);
        } else if (!m_services.cloudSession->pendingVerificationEmail()) {
            setCurrentStep(Step::auth);
        } else {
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

// --- permissions

void SetupView::checkMicPermission()
{
    if (m_services.permissions->microphoneAuthorizationStatus() == Permissions::MicrophoneAuthorization::authorized)
        m_state.micPermissionGranted = true;
    refresh();
}

void SetupView::checkAccessibility()
{
    m_state.accessibilityGranted = m_services.permissions->isAccessibilityTrusted();
    refresh();
}

namespace {
// A timer field's timer, ticking once a second.
std::shared_ptr<SetupRepeatingTimer> makeTimer(Scheduler& scheduler, std::function<void()> tick)
{
    return SetupRepeatingTimer::make(scheduler, 1.0, std::move(tick));
}
} // namespace

void SetupView::startAccessibilityPolling()
{
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    m_state.accessibilityTimer = makeTimer(*m_services.scheduler, [this] { checkAccessibility(); });
}

void SetupView::startScreenRecordingPolling()
{
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    m_state.screenRecordingTimer = makeTimer(*m_services.scheduler, [this] {
        m_appState.setHasScreenRecordingPermission(m_services.permissions->screenCapturePreflight());
    });
}

void SetupView::stopAccessibilityPolling()
{
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    m_state.accessibilityTimer.reset();
}

void SetupView::stopScreenRecordingPolling()
{
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    m_state.screenRecordingTimer.reset();
}

namespace {
// A permission step that redraws whenever the view does.
QWidget* permissionStep(SetupPermissionStep::Kind kind, SetupView& view, QWidget* parent)
{
    auto* step = new SetupPermissionStep(kind, view, parent);
    QObject::connect(&view, &SetupView::refreshed, step, &SetupPermissionStep::refreshRow);
    return step;
}
} // namespace

QWidget* SetupView::micPermissionStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::microphone, *this, parent);
}

QWidget* SetupView::accessibilityStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::accessibility, *this, parent);
}

QWidget* SetupView::screenRecordingStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::screenRecording, *this, parent);
}

void SetupView::requestMicPermission()
{
    QPointer<SetupView> self(this);
    m_appState.requestMicrophoneAccess([self](bool granted) {
        if (!self)
            return;
        self->m_state.micPermissionGranted = granted;
        self->refresh();
    });
}

void SetupView::openAccessibilitySettings()
{
    m_appState.openAccessibilitySettings();
}

void SetupView::requestScreenRecording()
{
    // The answer is picked up by the one-second re-check.
    m_services.permissions->requestScreenCaptureAccess({});
}

// --- sign-in

void SetupView::selectAuthTab(AuthTab tab)
{
    m_state.authTab = tab;
    m_state.authError.reset();
    refresh();
}

void SetupView::setAuthEmail(const QString& email)
{
    m_state.authEmail = email;
    m_state.authError.reset();
    refresh();
}

void SetupView::setAuthPassword(const QString& password)
{
    m_state.authPassword = password;
    m_state.authError.reset();
    refresh();
}

bool SetupView::isSubmitAuthEnabled() const
{
    return !m_state.isAuthenticating && !SetupInputRules::trimmingWhitespace(m_state.authEmail).isEmpty() &&
           !m_state.authPassword.isEmpty();
}

void SetupView::submitAuth()
{
    const QString email = SetupInputRules::trimmingWhitespaceAndNewlines(m_state.authEmail);
    const QString password = m_state.authPassword;
    if (email.isEmpty() || password.isEmpty())
        return;
    const bool isLogin = m_state.authTab == AuthTab::login;
    if (!isLogin && SetupInputRules::characterCount(password) < 8) {
        m_state.authError = QStringLiteral("Пароль должен быть минимум 8 символов");
        refresh();
        return;
    }
    m_state.isAuthenticating = true;
    m_state.authError.reset();
    refresh();

    QPointer<SetupView> self(this);
    auto done = [self, isLogin](CloudResult<void> result) {
        if (!self)
            return;
        self->m_state.isAuthenticating = false;
        const CloudAPIError* error = result ? nullptr : result.failure().as<CloudAPIError>();
        // Only a registration the service took, or an account waiting for its code, goes on
        // to the code step; every other refusal stays on the form with its reason.
        const bool needsCode = error && error->kind() == CloudAPIError::Kind::needsVerification;
        if (result && isLogin) {
            self->setCurrentStep(Step::permissions);
        } else if (result || needsCode) {
            self->m_state.codeDigits = QStringList(6, QString());
            self->m_state.verifyError.reset();
            self->setCurrentStep(Step::verifyCode);
        } else {
            const std::optional<QString>& sessionError = self->m_services.cloudSession->lastError();
            self->m_state.authError = sessionError ? *sessionError : result.failure().localizedDescription();
            self->refresh();
        }
    };
    if (isLogin)
        m_services.cloudSession->login(email, password, std::move(done));
    else
        m_services.cloudSession->registerAccount(email, password, std::move(done));
}

// --- e-mail code

void SetupView::codeCellEdited(int index, const QString& text)
{
    const SetupInputRules::CodeEntry entry = SetupInputRules::applyCodeEntry(m_state.codeDigits, index, text);
    m_state.codeDigits = entry.cells;
    if (entry.focus)
        m_state.focusedCodeIndex = *entry.focus;
    if (entry.submit)
        submitCode();
    if (entry.clearsError)
        m_state.verifyError.reset();
    refresh();
}

void SetupView::focusCodeCell(int index)
{
    m_state.focusedCodeIndex = index;
    m_appliedFocus = index;
    refresh();
}

void SetupView::submitCode()
{
    const QString code = m_state.codeDigits.join(QString());
    if (SetupInputRules::characterCount(code) != 6)
        return;
    if (m_state.isVerifyingCode)
        return;
    m_state.isVerifyingCode = true;
    m_state.verifyError.reset();
    refresh();

    QPointer<SetupView> self(this);
    m_services.cloudSession->verifyEmail(code, [self](CloudResult<void> result) {
        if (!self)
            return;
        self->m_state.isVerifyingCode = false;
        if (result) {
            self->setCurrentStep(Step::permissions);
            return;
        }
        self->m_state.verifyError = result.failure().localizedDescription();
        self->m_state.codeDigits = QStringList(6, QString());
        self->m_state.focusedCodeIndex = 0;
        self->refresh();
    });
}

void SetupView::resendCode()
{
    QPointer<SetupView> self(this);
    m_services.cloudSession->resendVerificationCode([self](CloudResult<void> result) {
        if (!self)
            return;
        if (result)
            self->startResendCooldown();
        else
            self->m_state.verifyError = result.failure().localizedDescription();
        self->refresh();
    });
}

void SetupView::startResendCooldown()
{
    m_state.resendCooldown = 30;
    if (m_state.resendCooldownTimer)
        m_state.resendCooldownTimer->invalidate();
    m_state.resendCooldownTimer = makeTimer(*m_services.scheduler, [this] {
        if (m_state.resendCooldown <= 0)
            m_state.resendCooldownTimer.reset();
        else
            --m_state.resendCooldown;
        refresh();
    });
    refresh();
}

void SetupView::changeEmail()
{
    m_services.cloudSession->cancelPendingVerification();
    m_state.codeDigits = QStringList(6, QString());
    m_state.verifyError.reset();
    setCurrentStep(Step::auth);
}

// --- drawing

void SetupView::scheduleRefresh()
{
    m_queuedRefresh.request();
}

void SetupView::refresh()
{
    Q_EMIT refreshed();
    const PrimaryButton button = primaryButton();
    m_backButton->setVisible(isBackVisible());
    m_backButton->setEnabled(!m_state.isValidatingKey);
    m_primary->setText(button.title);
    m_primary->setEnabled(!button.disabled);
    m_primary->updateGeometry();
    m_indicator->setCurrent(int(m_state.currentStep), int(totalSteps().size()));

    const int shape = m_state.currentStep == Step::auth ? int(isSignedIn()) : 0;
    if (m_builtStep != m_state.currentStep || shape != m_builtShape) {
        m_builtShape = shape;
        rebuildStep();
        return;
    }
    for (const auto& update : m_stepUpdaters)
        update();
}

void SetupView::rebuildStep()
{
    m_stepUpdaters.clear();
    m_appliedFocus.reset();
    if (m_stepWidget) {
        // The old step may be the sender of the change that brought us here.
        m_contentLayout->removeWidget(m_stepWidget);
        m_stepWidget->hide();
        m_stepWidget->setParent(nullptr);
        m_stepWidget->deleteLater();
    }
    m_builtStep = m_state.currentStep;
    QWidget* step = nullptr;
    switch (m_state.currentStep) {
    case Step::welcome:
        step = buildWelcomeStep();
        break;
    case Step::auth:
        step = buildAuthStep();
        break;
    case Step::verifyCode:
        step = buildVerifyCodeStep();
        break;
    case Step::permissions:
        step = buildPermissionsStep();
        break;
    case Step::shortcut:
        step = buildShortcutStep();
        break;
    case Step::ready:
        step = buildReadyStep();
        break;
    }
    step->setObjectName(QStringLiteral("step_%1").arg(int(m_state.currentStep)));
    m_stepWidget = step;
    m_contentLayout->addWidget(step);
    if (isVisible())
        step->show();
    for (const auto& update : m_stepUpdaters)
        update();
}

QWidget* SetupView::errorLine(const std::function<std::optional<QString>()>& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        SetupChrome::symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 14, T::terracottaDeep(), line));
    QLabel* message = plainLabel(QString(), T::Typography::body(12), T::terracottaDeep(), line);
    message->setObjectName(QStringLiteral("errorText"));
    message->setWordWrap(true);
    row->addWidget(message, 1);
    m_stepUpdaters.push_back([line, message, text] {
        const std::optional<QString> value = text();
        line->setVisible(value.has_value());
        if (value && message->text() != *value)
            message->setText(*value);
    });
    return line;
}

QWidget* SetupView::buildWelcomeStep()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);

    column->addWidget(SetupChrome::brandGroup(content), 0, Qt::AlignHCenter);

    const QString name = AppName::displayName();
    auto* greetingRow = new QWidget(content);
    greetingRow->setObjectName(QStringLiteral("welcomeGreetingRow"));
    auto* greetingLayout = new QHBoxLayout(greetingRow);
    greetingLayout->setContentsMargins(0, 0, 0, 0);
    greetingLayout->setSpacing(10);
    QWidget* greetingDot = SetupChrome::dot(6, T::moss(), greetingRow);
    greetingDot->setObjectName(QStringLiteral("welcomeGreetingDot"));
    greetingLayout->addWidget(greetingDot, 0, Qt::AlignVCenter);
    QLabel* greeting = plainLabel((QStringLiteral("Добро пожаловать в ") + name).toUpper(), T::Typography::mono(10.5),
                                  T::muted(), greetingRow);
    QFont greetingFont = greeting->font();
    greetingFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    greeting->setFont(greetingFont);
    greeting->setObjectName(QStringLiteral("welcomeGreeting"));
    greetingLayout->addWidget(greeting);
    column->addWidget(greetingRow, 0, Qt::AlignHCenter);

    QLabel* headline = SetupChrome::displayHeadline(QStringLiteral("Говори вместо того,\nчтобы "),
                                                    QStringLiteral("печатать."), QString(), 34, content);
    headline->setMaximumWidth(460);
    column->addWidget(headline);

    QLabel* paragraph =
        plainLabel(name + QStringLiteral(" превращает голос в чистый текст в любом приложении на Mac. Удержи "
                                         "клавишу, скажи, отпусти — слова окажутся там, где курсор."),
                   T::Typography::body(14), T::warm(), content);
    paragraph->setWordWrap(true);
    paragraph->setAlignment(Qt::AlignHCenter);
    paragraph->setMaximumWidth(440);
    column->addWidget(paragraph);

    auto* features = new QHBoxLayout;
    features->setSpacing(22);
    const struct {
        const char* icon;
        const char* title;
        const char* subtitle;
    } tiles[] = {{"bolt", "Быстро", "В 4× быстрее печати"},
                 {"globe", "Везде", "Mail, Slack, Cursor"},
                 {"lock.shield", "Приватно", "Серверы не хранят"}};
    for (const auto& tile : tiles) {
        auto* box = new QWidget(content);
        box->setMaximumWidth(120);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(8);
        auto* disc = new Card(T::withOpacity(T::terracotta(), 0.1), T::withOpacity(T::terracotta(), 0.18), 16, box);
        disc->setFixedSize(32, 32);
        auto* discLayout = new QGridLayout(disc);
        discLayout->setContentsMargins(0, 0, 0, 0);
        discLayout->addWidget(SetupChrome::symbolLabel(QString::fromUtf8(tile.icon), 16, T::terracottaDeep(), disc), 0,
                              0, Qt::AlignCenter);
        boxColumn->addWidget(disc, 0, Qt::AlignHCenter);
        QLabel* title =
            plainLabel(QString::fromUtf8(tile.title), T::Typography::display(13, QFont::Medium), T::ink(), box);
        boxColumn->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* subtitle = plainLabel(QString::fromUtf8(tile.subtitle), T::Typography::body(11), T::muted(), box);
        subtitle->setAlignment(Qt::AlignHCenter);
        subtitle->setWordWrap(true);
        subtitle->setMaximumHeight(QFontMetrics(subtitle->font()).lineSpacing() * 2);
        boxColumn->addWidget(subtitle);
        features->addWidget(box);
    }
    column->addSpacing(8);
    column->addLayout(features);
    return centredColumn(content, this);
}

QWidget* SetupView::buildAuthStep()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    if (isSignedIn()) {
        const auto& user = m_services.cloudSession->user();
        const QString email = user ? user->email : QStringLiteral("—");
        column->addWidget(
            SetupChrome::brandStepHero(QStringLiteral("checkmark.seal"), QStringLiteral("Готов, "),
                                       QStringLiteral("Ты залогинен как ") + email +
                                           QStringLiteral(". Можно идти дальше — следующим шагом разрешения."),
                                       QStringLiteral("погнали"), content));
        return centredColumn(content, this);
    }
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("person.crop.circle"), QStringLiteral("Войди в "),
        QStringLiteral("ЗербКорвел распознаёт голос на наших серверах — никакие ключи API тебе подключать не нужно. "
                       "Войди существующим аккаунтом или зарегистрируйся за 10 секунд."),
        QStringLiteral("ЗербКорвел"), content));

    auto* form = new QWidget(content);
    form->setObjectName(QStringLiteral("authForm"));
    form->setMinimumWidth(380);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(14);

    auto* tabs = new Card(T::paper2(), T::hair(), 12, form);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(5, 5, 5, 5);
    tabRow->setSpacing(5);
    for (const auto& [tab, title, name] : {std::tuple{AuthTab::login, "Вход", "loginTab"},
                                           std::tuple{AuthTab::registration, "Регистрация", "registerTab"}}) {
        auto* button = new QPushButton(QString::fromUtf8(title), tabs);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        const AuthTab buttonTab = tab;
        connect(button, &QPushButton::clicked, this, [this, buttonTab] { selectAuthTab(buttonTab); });
        m_stepUpdaters.push_back([this, button, buttonTab] {
            const bool selected = m_state.authTab == buttonTab;
            button->setFont(T::Typography::body(13, selected ? QFont::DemiBold : QFont::Normal));
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; "
                               "padding: 9px 0; }")
                    .arg(selected ? T::ink().name() : T::warm().name(),
                         selected ? T::paper().name() : QStringLiteral("transparent"),
                         selected ? T::hair().name() : QStringLiteral("transparent")));
        });
        tabRow->addWidget(button, 1);
    }
    formColumn->addWidget(tabs);

    const auto field = [this, form](const QString& caption, bool secure, const QString& objectName) {
        auto* box = new QWidget(form);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        QLabel* label = plainLabel(caption.toUpper(), T::Typography::mono(9.5), T::muted(), box);
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        label->setFont(font);
        boxColumn->addWidget(label);
        auto* edit = new QLineEdit(box);
        edit->setObjectName(objectName);
        edit->setFont(T::Typography::body(14));
        edit->setFrame(false);
        if (secure)
            edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                                           "border-radius: 10px; padding: 11px 13px; }")
                                .arg(T::ink().name(), T::paper().name(), T::hair().name()));
        boxColumn->addWidget(edit);
        return std::pair{box, edit};
    };
    auto [emailBox, emailEdit] = field(QStringLiteral("Email"), false, QStringLiteral("authEmailField"));
    emailEdit->setPlaceholderText(emailPlaceholder());
    auto [passwordBox, passwordEdit] = field(QStringLiteral("Пароль"), true, QStringLiteral("authPasswordField"));
    connect(emailEdit, &QLineEdit::textEdited, this, &SetupView::setAuthEmail);
    connect(passwordEdit, &QLineEdit::textEdited, this, &SetupView::setAuthPassword);
    m_stepUpdaters.push_back([this, emailEdit = emailEdit, passwordEdit = passwordEdit] {
        if (emailEdit->text() != m_state.authEmail)
            emailEdit->setText(m_state.authEmail);
        if (passwordEdit->text() != m_state.authPassword)
            passwordEdit->setText(m_state.authPassword);
        passwordEdit->setPlaceholderText(m_state.authTab == AuthTab::registration ? QStringLiteral("минимум 8 символов")
                                                                                  : QStringLiteral("пароль"));
        emailEdit->setEnabled(!m_state.isAuthenticating);
        passwordEdit->setEnabled(!m_state.isAuthenticating);
    });
    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    fields->addWidget(emailBox);
    fields->addWidget(passwordBox);
    fields->addWidget(errorLine([this] { return m_state.authError; }, form));
    formColumn->addLayout(fields);

    auto* submit = new QPushButton(form);
    submit->setObjectName(QStringLiteral("submitAuth"));
    submit->setCursor(Qt::PointingHandCursor);
    submit->setFont(T::Typography::body(13.5, QFont::DemiBold));
    submit->setLayoutDirection(Qt::RightToLeft); // the arrow after the title
    connect(submit, &QPushButton::clicked, this, &SetupView::submitAuth);
    ActivitySpinner* submitSpinner = ActivitySpinner::onButton(submit, 12, false);
    submitSpinner->setObjectName(QStringLiteral("submitAuthSpinner"));
    submitSpinner->setColor(T::paper());
    m_stepUpdaters.push_back([this, submit, submitSpinner] {
        const QString title =
            m_state.authTab == AuthTab::login ? QStringLiteral("Войти") : QStringLiteral("Зарегистрироваться");
        submit->setText(title);
        // While the request is in flight a spinner stands before the title.
        submitSpinner->setVisible(m_state.isAuthenticating);
        submitSpinner->place();
        const QColor label = QColor::fromRgbF(0.961f, 0.937f, 0.878f, m_state.isAuthenticating ? 0.7f : 1.0f);
        submit->setIcon(SymbolIcons::icon(QStringLiteral("arrow.right"), 14, label));
        // Disabled for empty fields it keeps its fill; the label dims as the platform dims it.
        submit->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                           "border-radius: 10px; padding: 11px 0; }"
                           "QPushButton:disabled { color: %3; }")
                .arg(label.name(QColor::HexArgb),
                     T::withOpacity(T::ink(), m_state.isAuthenticating ? 0.7 : 1.0).name(QColor::HexArgb),
                     T::withOpacity(label, label.alphaF() * 0.55).name(QColor::HexArgb)));
        submit->setEnabled(isSubmitAuthEnabled());
    });
    formColumn->addWidget(submit);
    // At most 440 wide, centred under the header.
    column->addWidget(CappedColumnLayout::wrap(form, 440, Qt::AlignHCenter, content));
    return centredColumn(content, this);
}

QWidget* SetupView::buildVerifyCodeStep()
{
    auto* content = new QWidget(this);
    content->setMaximumWidth(440);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    const auto& pending = m_services.cloudSession->pendingVerificationEmail();
    QWidget* hero = SetupChrome::brandStepHero(QStringLiteral("envelope.badge"), QStringLiteral("Введи "),
                                               QStringLiteral("Прислали 6-значный код на ") +
                                                   pending.value_or(QStringLiteral("твой email")) +
                                                   QStringLiteral(". Загляни в почту — там письмо от ЗербКорвел."),
                                               QStringLiteral("код"), content);
    column->addWidget(hero);
    if (auto* subtitle = hero->findChild<QLabel*>(QStringLiteral("heroSubtitle"))) {
        m_stepUpdaters.push_back([this, subtitle] {
            const QString text =
                QStringLiteral("Прислали 6-значный код на ") +
                m_services.cloudSession->pendingVerificationEmail().value_or(QStringLiteral("твой email")) +
                QStringLiteral(". Загляни в почту — там письмо от ЗербКорвел.");
            if (subtitle->text() != text)
                subtitle->setText(text);
        });
    }

    auto* cells = new QHBoxLayout;
    cells->setSpacing(8);
    for (int i = 0; i < 6; ++i) {
        auto* cell = new QLineEdit(content);
        cell->setObjectName(QStringLiteral("codeCell_%1").arg(i));
        cell->setFixedSize(50, 60);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFont(T::Typography::mono(26));
        cell->setFrame(false);
        connect(cell, &QLineEdit::textEdited, this, [this, i](const QString& text) { codeCellEdited(i, text); });
        // A click into a cell moves the focus state there.
        cell->installEventFilter(this);
        m_stepUpdaters.push_back([this, cell, i] {
            const QString value = m_state.codeDigits.value(i);
            if (cell->text() != value)
                cell->setText(value);
            const bool focused = m_state.focusedCodeIndex == i;
            cell->setStyleSheet(
                QStringLiteral("QLineEdit { color: %1; background: %2; border: %3px solid %4; "
                               "border-radius: 10px; }")
                    .arg(T::ink().name(),
                         value.isEmpty() ? T::paper().name() : QColor::fromRgbF(0.98f, 0.965f, 0.929f).name(),
                         focused ? QStringLiteral("1.5") : QStringLiteral("1"),
                         focused ? T::terracottaDeep().name() : T::hair().name()));
            cell->setEnabled(!m_state.isVerifyingCode);
        });
        cells->addWidget(cell);
    }
    cells->insertStretch(0, 1);
    cells->addStretch(1);
    column->addSpacing(6);
    column->addLayout(cells);
    m_stepUpdaters.push_back([this, content] {
        if (m_state.focusedCodeIndex == m_appliedFocus)
            return;
        m_appliedFocus = m_state.focusedCodeIndex;
        if (!m_state.focusedCodeIndex)
            return;
        if (auto* cell = content->findChild<QLineEdit*>(QStringLiteral("codeCell_%1").arg(*m_state.focusedCodeIndex)))
            cell->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(errorLine([this] { return m_state.verifyError; }, content));

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    QPushButton* resend = flatButton(QStringLiteral("Прислать код ещё раз"), T::Typography::body(12.5, QFont::Medium),
                                     T::terracottaDeep(), content);
    resend->setObjectName(QStringLiteral("resendCode"));
    QFont underlined = resend->font();
    underlined.setUnderline(true);
    resend->setFont(underlined);
    connect(resend, &QPushButton::clicked, this, &SetupView::resendCode);
    QLabel* countdown = plainLabel(QString(), T::Typography::body(12.5), T::muted(), content);
    countdown->setObjectName(QStringLiteral("resendCountdown"));
    m_stepUpdaters.push_back([this, resend, countdown] {
        const bool linkShown = m_state.resendCooldown < 1;
        resend->setVisible(linkShown);
        countdown->setVisible(!linkShown);
        countdown->setText(QStringLiteral("Прислать ещё раз через ") + QString::number(m_state.resendCooldown) +
                           QStringLiteral("с"));
    });
    links->addWidget(resend, 0, Qt::AlignHCenter);
    links->addWidget(countdown, 0, Qt::AlignHCenter);
    QPushButton* change = flatButton(QStringLiteral("Изменить email"), T::Typography::body(11.5), T::muted(), content);
    change->setObjectName(QStringLiteral("changeEmail"));
    connect(change, &QPushButton::clicked, this, &SetupView::changeEmail);
    links->addWidget(change, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addLayout(links);
    return centredColumn(content, this);
}

bool SetupView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QString name = watched->objectName();
        if (name.startsWith(QLatin1String("codeCell_")))
            focusCodeCell(name.mid(9).toInt());
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* SetupView::buildPermissionsStep()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("checkmark.shield"), QStringLiteral("Дай "),
        QStringLiteral("ЗербКорвел работает в любом приложении — для этого нужны три системных разрешения. Каждое "
                       "выдаётся в системных настройках macOS."),
        QStringLiteral("разрешения"), content));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    const auto permissionRow = [this, content, rows](const QString& name, const QString& icon, const QString& title,
                                                     const QString& subtitle, std::function<bool()> granted,
                                                     const QString& actionTitle, std::function<void()> action) {
        auto* row = new Card(T::surfaceTop(), T::hair(), 12, content);
        row->setObjectName(name);
        row->setMaximumWidth(480);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(14);
        auto* tile = new Card(QColor(), QColor(0, 0, 0, 0), 10, row);
        tile->setFixedSize(36, 36);
        auto* tileLayout = new QGridLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new QLabel(tile);
        glyph->setFixedSize(16, 16);
        tileLayout->addWidget(glyph, 0, 0, Qt::AlignCenter);
        layout->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        for (QLabel* label : {plainLabel(title, T::Typography::display(14, QFont::Medium), T::ink(), row),
                              plainLabel(subtitle, T::Typography::body(12), T::warm(), row)}) {
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        layout->addLayout(texts, 1);
        layout->addSpacing(8);
        QLabel* badge = plainLabel(QStringLiteral("ВЫДАНО"), T::Typography::mono(10), T::moss(), row);
        badge->setObjectName(QStringLiteral("grantedBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 9px; "
                                            "padding: 3px 8px; color: %3; }")
                                 .arg(T::withOpacity(T::moss(), 0.1).name(QColor::HexArgb),
                                      T::withOpacity(T::moss(), 0.3).name(QColor::HexArgb), T::moss().name()));
        layout->addWidget(badge);
        auto* button = new QPushButton(actionTitle, row);
        button->setObjectName(QStringLiteral("requestButton"));
        button->setFont(T::Typography::body(12, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                             "border-radius: 14px; padding: 7px 12px; }")
                                  .arg(T::terracottaDeep().name(),
                                       T::withOpacity(T::terracotta(), 0.1).name(QColor::HexArgb),
                                       T::withOpacity(T::terracotta(), 0.3).name(QColor::HexArgb)));
        connect(button, &QPushButton::clicked, this, std::move(action));
        layout->addWidget(button);
        m_stepUpdaters.push_back([tile, glyph, badge, button, icon, granted = std::move(granted)] {
            const bool isGranted = granted();
            tile->setColors(isGranted ? T::withOpacity(T::moss(), 0.14) : T::withOpacity(T::terracotta(), 0.1),
                            QColor(0, 0, 0, 0));
            glyph->setPixmap(QPixmap::fromImage(SymbolIcons::image(isGranted ? QStringLiteral("checkmark") : icon, 16,
                                                                   isGranted ? T::moss() : T::terracottaDeep())));
            badge->setVisible(isGranted);
            button->setVisible(!isGranted);
        });
        rows->addWidget(row);
    };
    permissionRow(
        QStringLiteral("microphoneRow"), QStringLiteral("mic.fill"), QStringLiteral("Микрофон"),
        QStringLiteral("Записывать голос для распознавания"), [this] { return m_state.micPermissionGranted; },
        QStringLiteral("Разрешить"), [this] { requestMicPermission(); });
    permissionRow(
        QStringLiteral("accessibilityRow"), QStringLiteral("cursorarrow.click.2"),
        QStringLiteral("Универсальный доступ"), QStringLiteral("Вставлять распознанный текст под курсор"),
        [this] { return m_state.accessibilityGranted; }, QStringLiteral("Открыть настройки"),
        [this] { openAccessibilitySettings(); });
    permissionRow(
        QStringLiteral("screenRecordingRow"), QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Запись экрана"),
        QStringLiteral("Видеть имя активного приложения для контекста"),
        [this] { return m_appState.hasScreenRecordingPermission(); }, QStringLiteral("Разрешить"),
        [this] { requestScreenRecording(); });
    column->addLayout(rows);
    return centredColumn(content, this);
}

QWidget* SetupView::buildShortcutStep()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("keyboard"), QStringLiteral("Сочетания для "),
        QStringLiteral("Два способа записи: удерживаешь клавишу (отпустил → текст вставлен) ИЛИ нажимаешь чтобы "
                       "начать, ещё раз — закончить. Можно настроить оба, можно один. По умолчанию — Fn для "
                       "удержания."),
        QStringLiteral("диктовки"), content));

    auto* settings = new QWidget(content);
    settings->setMaximumWidth(480);
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(14);

    const auto editor = [this, settings](ShortcutRole role) {
        ShortcutRoleSection* section = shortcutRoleSection(role, settings);
        m_stepUpdaters.push_back([this, section] { refreshShortcutRoleSection(*section); });
        return section;
    };
    settingsColumn->addWidget(editor(ShortcutRole::hold));
    settingsColumn->addSpacing(8);
    settingsColumn->addWidget(editor(ShortcutRole::toggle));
    settingsColumn->addSpacing(8);
    QLabel* caption =
        plainLabel(QStringLiteral("ПЛАШКА ВО ВРЕМЯ ЗАПИСИ"), T::Typography::mono(10), T::muted(), settings);
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    caption->setFont(captionFont);
    settingsColumn->addWidget(caption);
    auto* options = new QVBoxLayout;
    options->setSpacing(10);
    const OverlayStyleOptionRow::Selection selection{[this] { return useCompactOverlay(); },
                                                     [this](bool compact) { setUseCompactOverlay(compact); }};
    for (const auto& [title, subtitle, minimalist] :
         {std::tuple{"Компактный · 220×38", "Узкая пилюля прямо под меню-баром. Минимум помех чужому интерфейсу.",
                     true},
          std::tuple{"Полная карточка · 380×92", "Editorial-карточка с надписями «Слушаю» и крупной волной.", false}}) {
        auto* row = new OverlayStyleOptionRow(QString::fromUtf8(title), QString::fromUtf8(subtitle), minimalist,
                                              selection, settings);
        row->setObjectName(minimalist ? QStringLiteral("compactOverlayOption") : QStringLiteral("cardOverlayOption"));
        m_stepUpdaters.push_back([row] { row->refresh(); });
        options->addWidget(row);
    }
    settingsColumn->addLayout(options);
    column->addWidget(settings);
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget* SetupView::buildReadyStep()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    column->addWidget(SetupChrome::readyBadge(content), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    texts->addWidget(SetupChrome::displayHeadline(QStringLiteral("Всё "), QStringLiteral("готово"), QStringLiteral("."),
                                                  36, content));
    QLabel* line = plainLabel(AppName::displayName() + QStringLiteral(" живёт в меню-баре — нажми иконку waveform, "
                                                                      "чтобы открыть его в любой момент."),
                              T::Typography::body(14), T::warm(), content);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setMaximumWidth(460);
    texts->addWidget(line);
    column->addLayout(texts);

    auto* card = new Card(T::surfaceTop(), T::hair(), 14, content);
    card->setObjectName(QStringLiteral("howToCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 30, 20, 16);
    rows->setSpacing(10);
    m_stepUpdaters.push_back([this, card, rows] {
        QStringList texts;
        QList<std::pair<QString, QString>> wanted;
        const bool hold = m_appState.hasEnabledHoldShortcut();
        const bool toggle = m_appState.hasEnabledToggleShortcut();
        if (hold)
            wanted.append({QStringLiteral("keyboard"), QStringLiteral("Удерживай **") +
                                                           m_appState.holdShortcut().displayName() +
                                                           QStringLiteral("**, чтобы записать")});
        if (toggle)
            wanted.append({QStringLiteral("switch.2"), QStringLiteral("Нажми **") +
                                                           m_appState.toggleShortcut().displayName() +
                                                           QStringLiteral("**, чтобы начать и остановить")});
        if (hold && toggle)
            wanted.append({QStringLiteral("arrow.triangle.branch"),
                           QStringLiteral("Удерживая, нажми сочетание-переключатель — запись «защёлкнется»")});
        if (m_appState.isCommandModeEnabled()) {
            if (m_appState.commandModeStyle() == CommandModeStyle::automatic)
                wanted.append({QStringLiteral("wand.and.stars"),
                               QStringLiteral("Если текст выделен — обычное сочетание преобразует его")});
            else
                wanted.append({QStringLiteral("wand.and.stars"),
                               QStringLiteral("Удерживай **") +
                                   CommandModeManualModifiers::title(m_appState.commandModeManualModifier()) +
                                   QStringLiteral("** вместе с обычным сочетанием, чтобы преобразовать выделенный "
                                                  "текст")});
        }
        wanted.append({QStringLiteral("doc.on.clipboard"),
                       QStringLiteral("Текст появляется на месте курсора и копируется в буфер")});
        const QList<HowToRow*> existing = card->findChildren<HowToRow*>(QString(), Qt::FindDirectChildrenOnly);
        bool same = existing.size() == wanted.size();
        for (qsizetype i = 0; same && i < existing.size(); ++i)
            same = existing[i]->text() == wanted[i].second;
        if (same)
            return;
        // Nothing of a row is running here: the rows go at once.
        qDeleteAll(existing);
        for (const auto& [icon, text] : wanted)
            rows->addWidget(new HowToRow(icon, text, card));
    });
    column->addWidget(CappedColumnLayout::wrap(card, 460, Qt::AlignHCenter, content));
    return centredColumn(content, this);
}
