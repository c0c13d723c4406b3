/*
 * Builds the General settings page in its constructor and afterwards only redraws it. Each section
 * method creates the controls for one card and keeps pointers to those that change later, so all
 * sections must exist before the first refresh(). User clicks write straight to the application
 * state, the stored defaults or the update manager; change signals from those objects come back
 * through a queued refresh that reads the values again. Text drafts follow another path: appear()
 * loads them each time the page is shown, so a redraw does not have to touch what is being typed.
 */
#include "settingswindow/GeneralSettingsView.h"

#include "app/AppState.h"
#include "onboarding/GitHubMetadataCache.h"
#include "platform/AppName.h"
#include "platform/Clipboard.h"
#include "platform/LoginItemService.h"
#include "platform/Permissions.h"
#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "settingswindow/BuildInformation.h"
#include "settingswindow/LocaleDateText.h"
#include "settingswindow/ReleaseBanner.h"
#include "settingswindow/RemoteImageLoader.h"
#include "settingswindow/SettingsCard.h"
#include "settingswindow/SettingsLinks.h"
#include "ui/ActivitySpinner.h"
#include "ui/BoundText.h"
#include "ui/SettingsStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

} // namespace

// The three draft holders are created in the initialiser list because section builders and signal
// handlers may use them as soon as the body runs. All three are children of the page and are
// destroyed with it.
GeneralSettingsView::GeneralSettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_environment(std::move(environment)),
      m_apiBaseURLInput(new BoundText(this)), m_transcriptionAPIURLInput(new BoundText(this)),
      m_transcriptionAPIKeyInput(new BoundText(this))
{
    setObjectName(QStringLiteral("generalSettingsView"));
    const auto [scroll, content, stack] = SettingsStyle::scrollingPage(this, QStringLiteral("generalScroll"), 20);
    // A permanently visible bar keeps the width left for the cards constant, whether or not their
    // content overflows the page.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack->addWidget(header());

    // Pairs a card's heading with the member function that builds its body. The pointer is not
    // bound to an object, so the loop below has to call it through this.
    struct CardSpec {
        const char* title;
        const char* icon;
        QWidget* (GeneralSettingsView::*section)();
    };
    // The order here is both the order on the page and the order of cards(). Adding a card takes
    // one row and a section method of the same signature.
    const CardSpec specs[] = {
        {"App", "power", &GeneralSettingsView::startupSection},
        {"Обновления", "arrow.triangle.2.circlepath", &GeneralSettingsView::updatesSection},
        {"API-ключ", "key.fill", &GeneralSettingsView::apiKeySection},
        {"Язык вывода", "globe", &GeneralSettingsView::outputLanguageSection},
        {"Сочетания клавиш для диктовки", "keyboard.fill", &GeneralSettingsView::hotkeySection},
        {"Звук во время диктовки", "speaker.slash.fill", &GeneralSettingsView::dictationAudioSection},
        {"Виджет записи", "rectangle.dashed", &GeneralSettingsView::overlaySection},
        {"Режим редактирования", "pencil", &GeneralSettingsView::commandModeSection},
        {"Буфер обмена", "doc.on.clipboard", &GeneralSettingsView::clipboardSection},
        {"Микрофон", "mic.fill", &GeneralSettingsView::microphoneSection},
        {"Громкость", "speaker.wave.2.fill", &GeneralSettingsView::soundVolumeSection},
        {"Свой словарь", "text.book.closed.fill", &GeneralSettingsView::vocabularySection},
        {"Разрешения", "lock.shield.fill", &GeneralSettingsView::permissionsSection},
        {"Build", "info.circle.fill", &GeneralSettingsView::buildInfoSection},
    };
    for (const CardSpec& spec : specs) {
        // The section is built before its card is constructed and before that card is in m_cards,
        // so a builder must not look itself up there. Titles are decoded as UTF-8 because they
        // hold Cyrillic text, which a Latin-1 conversion would garble.
        auto* card = new SettingsCard(QString::fromUtf8(spec.title), QString::fromUtf8(spec.icon),
                                      (this->*spec.section)(), content);
        stack->addWidget(card);
        m_cards.append(card);
    }
    stack->addStretch(1);

    // Any change of the state or of a stored default redraws the controls once the
    // change is stored (the state announces a change before storing it).
    connect(&appState, &AppState::objectWillChange, this, [this] { m_queuedRefresh.request(); });
    // The defaults store is optional. Without one there is nothing to observe, and storedFlag()
    // falls back to its fixed answer.
    if (m_environment.defaults)
        connect(m_environment.defaults, &UserDefaults::valueChanged, this, [this] { m_queuedRefresh.request(); });
    // While the page is shown the separate transcription address and key follow outside
    // changes; the other drafts are reloaded only when the page is shown again.
    connect(&appState, &AppState::transcriptionAPIURLChanged, this,
            [this](const QString& value) { m_transcriptionAPIURLInput->setValue(value); });
    connect(&appState, &AppState::transcriptionAPIKeyChanged, this,
            [this](const QString& value) { m_transcriptionAPIKeyInput->setValue(value); });
    // Every publication of the repository metadata redraws the header.
    connect(&m_environment.effectiveGitHubCache(), &GitHubMetadataCache::objectWillChange, this,
            [this] { m_queuedRefresh.request(); });
    // The hint is dropped as soon as alert sounds are turned off, so that it does not reappear
    // when they are turned on again. Turning them on leaves the flag as it is.
    connect(&appState, &AppState::alertSoundsEnabledChanged, this, [this](bool enabled) {
        if (!enabled)
            m_showMutedHint = false;
    });
    // The connections above report only later changes, so the starting state needs this direct
    // call. It must stay after the loop, because redrawing dereferences controls that are null
    // until their sections have run.
    refresh();
}

GeneralSettingsView::~GeneralSettingsView() = default;

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading then would replace text the user had typed but not yet stored, so only a
    // show made by the application itself calls appear().
    if (!event->spontaneous())
        appear();
}

// Brings the page up to date in three steps: load the drafts from the state, ask the outside
// sources for current values, then redraw. The redraw comes last so that it can use whatever the
// earlier steps changed at once; later arrivals trigger their own refresh through the signals
// connected in the constructor.
void GeneralSettingsView::appear()
{
    // The flag covers every draft assignment and is lowered before the permission and device
    // queries. A new draft should be loaded between the two assignments, so that its change
    // signals are also emitted while the flag is set.
    m_fillingDrafts = true;
    // QLineEdit::setText() moves the cursor to the end and clears the undo history even when the
    // text is the same, so an unchanged key is left alone.
    if (m_apiKeyField->text() != m_appState.apiKey())
        m_apiKeyField->setText(m_appState.apiKey());
    m_apiBaseURLInput->setValue(m_appState.apiBaseURL());
    m_transcriptionAPIURLInput->setValue(m_appState.transcriptionAPIURL());
    m_transcriptionAPIKeyInput->setValue(m_appState.transcriptionAPIKey());
    // Compared first for the same reason as the key field: setPlainText() resets the cursor and
    // the undo history.
    if (m_vocabularyEditor->toPlainText() != m_appState.customVocabulary())
        m_vocabularyEditor->setPlainText(m_appState.customVocabulary());
    m_fillingDrafts = false;
    checkMicPermission();
    m_appState.loginItem().refreshLaunchAtLoginStatus();
    // Not awaited: the header shows the cached values now and redraws when new ones arrive.
    m_environment.effectiveGitHubCache().fetchIfNeeded();
    m_appState.refreshAvailableMicrophones();
    refresh();
}

// Only an explicit authorised status counts as granted; any other status, or an environment
// without a permissions object, gives false. The method updates the flag without redrawing, so the
// caller has to follow it with refresh().
void GeneralSettingsView::checkMicPermission()
{
    // Reads the authorisation without asking for it.
    m_micPermissionGranted = m_environment.permissions && m_environment.permissions->microphoneAuthorizationStatus() ==
                                                              Permissions::MicrophoneAuthorization::authorized;
}

// Copies the cache into a plain value, so the result does not change when the cache is updated
// later. It has to be called again to pick up a new publication.
RepositoryMetadata GeneralSettingsView::repositoryMetadata(const GitHubMetadataCache& cache)
{
    RepositoryMetadata metadata;
    metadata.starCount = cache.starCount();
    metadata.isLoading = cache.isLoading();
    // Stargazers keep the cache's order, and each one is reduced to the four values listed here,
    // with the thumbnail address as the avatar.
    for (const GitHubStarRecord& record : cache.recentStargazers())
        metadata.recentStargazers.append(
            {record.user.id, record.user.login, record.user.htmlUrl, record.user.avatarThumbnailUrl()});
    return metadata;
}

// An absent key means true, not the false a plain boolean lookup would usually give. For example,
// storedFlag(showMenuBarIconKey) is true while nothing is stored; once the startup toggle has
// stored false, the key exists and the stored false is returned.
bool GeneralSettingsView::storedFlag(const char* key) const
{
    const QString name = QString::fromLatin1(key);
    if (!m_environment.defaults || !m_environment.defaults->hasObject(name))
        return true;
    return m_environment.defaults->boolValue(name);
}

// Both the label in the build card and the copy button take their text from here, which keeps what
// is shown and what is copied in the same format.
QString GeneralSettingsView::buildDiagnosticsText() const
{
    return BuildInformation::diagnosticsText(m_environment.bundle, BuildInformation::systemName());
}

// Builds the block above the cards. It is added to the page directly and is not part of cards().
QWidget* GeneralSettingsView::header()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 12, layout, Qt::AlignHCenter | Qt::AlignTop);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* icon = new QLabel(widget);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(64, 64);
    // An application without a window icon gets a drawn waveform in the accent colour, so the
    // label is not left empty.
    const QIcon appIcon = QApplication::windowIcon();
    icon->setPixmap(appIcon.isNull() ? QPixmap::fromImage(SymbolIcons::image(QStringLiteral("waveform"), 64,
                                                                             ZerbKorvelTheme::accent()))
                                     : appIcon.pixmap(64, 64));
    // QIcon::pixmap() may return a smaller image than requested; scaling makes it fill the fixed
    // 64 by 64 label anyway.
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    QFont nameFont = SettingsStyle::body();
    nameFont.setPixelSize(20);
    nameFont.setWeight(QFont::Bold);
    QLabel* name = SettingsStyle::label(AppName::displayName(), nameFont, widget);
    name->setObjectName(QStringLiteral("appName"));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    QLabel* version =
        SettingsStyle::caption(QStringLiteral("v") + BuildInformation::appVersion(m_environment.bundle), widget);
    version->setObjectName(QStringLiteral("appVersion"));
    version->setWordWrap(false);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    // The loader belongs to the page, not to the card, which only receives a pointer to it.
    m_avatarImages = new RemoteImageLoader(this);
    m_repositoryCard =
        new RepositoryCard(m_environment.effectiveLinks(), m_avatarImages, m_environment.repositoryOwnerAvatar, widget);
    layout->addWidget(m_repositoryCard, 0, Qt::AlignHCenter);
    return widget;
}

// ----- Launch at login, updates and build information

QWidget* GeneralSettingsView::startupSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout, Qt::AlignLeft | Qt::AlignTop);
    m_launchAtLoginToggle =
        new QCheckBox(QStringLiteral("Запускать ") + AppName::displayName() + QStringLiteral(" при входе"), widget);
    m_launchAtLoginToggle->setObjectName(QStringLiteral("launchAtLoginToggle"));
    // clicked is emitted for user actions but not for setChecked(), whereas toggled is emitted for
    // both. Using clicked keeps a redraw that sets a box from writing the value back as if the
    // user had chosen it; the other check boxes built here depend on this too.
    connect(m_launchAtLoginToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.loginItem().setLaunchAtLogin(on); });
    layout->addWidget(m_launchAtLoginToggle);

    m_menuBarIconToggle = new QCheckBox(QStringLiteral("Показывать иконку в трее панели"), widget);
    m_menuBarIconToggle->setObjectName(QStringLiteral("menuBarIconToggle"));
    connect(m_menuBarIconToggle, &QCheckBox::clicked, this, [this](bool on) {
        if (m_environment.defaults)
            m_environment.defaults->setBool(QString::fromLatin1(showMenuBarIconKey), on);
    });
    layout->addWidget(m_menuBarIconToggle);

    // Symbol, text and button share one container, so the whole warning can be shown or hidden
    // with a single call.
    m_approvalWarning = new QWidget(widget);
    m_approvalWarning->setObjectName(QStringLiteral("loginItemApprovalWarning"));
    auto* warning = new QHBoxLayout(m_approvalWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    // The symbol is sized to the height of the caption font so that it matches the text beside it.
    warning->addWidget(SettingsStyle::symbol(QStringLiteral("exclamationmark.triangle.fill"),
                                             QFontMetrics(SettingsStyle::caption()).height(),
                                             SettingsStyle::systemOrange(), m_approvalWarning));
    warning->addWidget(SettingsStyle::caption(
        QStringLiteral("Запуск при входе требует подтверждения в настройках системы."), m_approvalWarning));
    auto* open = new QPushButton(QStringLiteral("Открыть автозапуск в настройках"), m_approvalWarning);
    open->setObjectName(QStringLiteral("openLoginItemsButton"));
    open->setFont(SettingsStyle::caption());
    connect(open, &QPushButton::clicked, this, [this] { m_environment.effectiveLinks().openLoginItemsSettings(); });
    warning->addWidget(open);
    warning->addStretch(1);
    layout->addWidget(m_approvalWarning);
    return widget;
}

// Creates the update controls without their state. The button title, spinner visibility and last
// check date are filled in by refreshUpdates(), which therefore must not run before this method.
QWidget* GeneralSettingsView::updatesSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout, Qt::AlignLeft | Qt::AlignTop);
    UpdateManager& updates = m_environment.effectiveUpdates();
    m_autoCheckToggle = new QCheckBox(QStringLiteral("Автоматически проверять обновления"), widget);
    m_autoCheckToggle->setObjectName(QStringLiteral("autoCheckToggle"));
    connect(m_autoCheckToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_environment.effectiveUpdates().setAutoCheckEnabled(on); });
    layout->addWidget(m_autoCheckToggle);

    auto* checkRow = new QWidget(widget);
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->setSpacing(10);
    // Starts with an empty text, which differs from both possible titles, so the first
    // refreshUpdates() is certain to set one.
    m_checkButton = new QPushButton(checkRow);
    m_checkButton->setObjectName(QStringLiteral("checkForUpdatesButton"));
    // The check may raise modal alerts: it runs from the event loop, not inside the click.
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        // The posted call captures the manager and not the page, so it does not rely on the page
        // still existing when it runs.
        UpdateManager* manager = &m_environment.effectiveUpdates();
        postToOwner(manager, [manager] { manager->checkForUpdates(true); });
    });
    // The icon area has the same 12 pixel size as the spinner that is laid over it during a check.
    m_checkButton->setIconSize(QSize(12, 12));
    m_checkSpinner = ActivitySpinner::onButton(m_checkButton, 12, true);
    m_checkSpinner->hide();
    checkLayout->addWidget(m_checkButton);
    m_lastCheck = SettingsStyle::caption({}, checkRow);
    m_lastCheck->setObjectName(QStringLiteral("lastCheckDate"));
    m_lastCheck->setWordWrap(false);
    checkLayout->addWidget(m_lastCheck);
    checkLayout->addStretch(1);
    layout->addWidget(checkRow);

    m_releaseBanner = new ReleaseBanner(updates, widget);
    layout->addWidget(m_releaseBanner);
    connect(&updates, &UpdateManager::stateChanged, this, [this] { m_queuedRefresh.request(); });
    connect(&updates, &UpdateManager::autoCheckEnabledChanged, this, [this] { m_queuedRefresh.request(); });
    return widget;
}

// This and downloadPercentText() forward to the banner, so the wording and rounding are defined in
// one place.
QString GeneralSettingsView::releaseHeadline(const QString& latestReleaseVersion)
{
    return ReleaseBanner::releaseHeadline(latestReleaseVersion);
}

QString GeneralSettingsView::downloadPercentText(double progress)
{
    return ReleaseBanner::downloadPercentText(progress);
}

// Reads everything from the manager again instead of tracking what changed, so it can be called
// repeatedly and in any state.
void GeneralSettingsView::refreshUpdates()
{
    UpdateManager& updates = m_environment.effectiveUpdates();
    m_autoCheckToggle->setChecked(updates.autoCheckEnabled());
    const bool checking = updates.isChecking();
    const bool idle = updates.updateStatus().kind() == UpdateStatus::Kind::idle;
    const QString title = checking ? QStringLiteral("Проверяю…") : QStringLiteral("Проверить обновления сейчас");
    // The title doubles as a record of the last drawn state. Comparing it limits the icon change
    // and spinner placement to the moments when a check starts or ends, instead of repeating them
    // on every redraw.
    if (m_checkButton->text() != title) {
        m_checkButton->setText(title);
        // While checking, the blank icon keeps the spinner's room before the text.
        m_checkButton->setIcon(checking ? m_checkSpinner->blankIcon() : QIcon());
        // Placed after the new text and icon are set, since both affect the button's layout.
        m_checkSpinner->place();
    }
    m_checkSpinner->setVisible(checking);
    // Both conditions are needed: a manager that is not checking but has a status other than idle
    // still keeps the button disabled, so no new check can be started from here in the middle of
    // that work.
    m_checkButton->setEnabled(!checking && idle);
    // Without a recorded check the label is hidden, and its text is left untouched until a date
    // exists.
    m_lastCheck->setVisible(updates.lastCheckDate().has_value());
    // The locale decides how date and time are joined: with the pattern "{1}, {0}", date D and
    // time T give "Проверено: D, T".
    if (const std::optional<QDateTime> date = updates.lastCheckDate())
        m_lastCheck->setText(QStringLiteral("Проверено: ") + LocaleDateText::abbreviatedDateShortTime(*date));
    m_releaseBanner->refresh();
}

// Build number and diagnostics are read once, while the card is built. Both labels allow mouse
// selection, so the text can also be copied by hand.
QWidget* GeneralSettingsView::buildInfoSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout, Qt::AlignLeft | Qt::AlignTop);

    auto* numberRow = new QWidget(widget);
    auto* numberLayout = new QHBoxLayout(numberRow);
    numberLayout->setContentsMargins(0, 0, 0, 0);
    numberLayout->addWidget(
        SettingsStyle::label(QStringLiteral("Номер сборки"), SettingsStyle::caption(QFont::DemiBold), numberRow), 0,
        Qt::AlignBaseline);
    numberLayout->addStretch(1);
    m_buildNumber = SettingsStyle::label(BuildInformation::appBuildNumber(m_environment.bundle),
                                         SettingsStyle::monospacedCaption(), numberRow);
    m_buildNumber->setObjectName(QStringLiteral("buildNumber"));
    m_buildNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);
    numberLayout->addWidget(m_buildNumber, 0, Qt::AlignBaseline);
    layout->addWidget(numberRow);

    auto* diagnosticsRow = new QWidget(widget);
    auto* diagnosticsLayout = new QHBoxLayout(diagnosticsRow);
    diagnosticsLayout->setContentsMargins(0, 0, 0, 0);
    diagnosticsLayout->setSpacing(12);
    m_diagnostics = SettingsStyle::label(buildDiagnosticsText(), SettingsStyle::monospacedCaption(), diagnosticsRow);
    m_diagnostics->setObjectName(QStringLiteral("buildDiagnostics"));
    m_diagnostics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    diagnosticsLayout->addWidget(m_diagnostics, 0, Qt::AlignTop);
    diagnosticsLayout->addStretch(1);
    // Created without a caption, because its label depends on m_copiedBuildInfo and changes for a
    // short time after a press.
    m_copyButton = new QPushButton(diagnosticsRow);
    m_copyButton->setObjectName(QStringLiteral("copyBuildInfoButton"));
    m_copyButton->setFont(SettingsStyle::caption());
    connect(m_copyButton, &QPushButton::clicked, this, &GeneralSettingsView::copyBuildDiagnostics);
    diagnosticsLayout->addWidget(m_copyButton, 0, Qt::AlignTop);
    layout->addWidget(diagnosticsRow);
    // Only the text colour is replaced, and it is derived from each label's own palette, so the
    // other roles stay as they were.
    for (QLabel* label : {m_buildNumber, m_diagnostics}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SettingsStyle::secondary(palette));
        label->setPalette(palette);
    }
    return widget;
}

// Copies the diagnostics and switches the button to its confirmation state, redrawing once now and
// once more when the state expires.
void GeneralSettingsView::copyBuildDiagnostics()
{
    // One plain-text item replaces whatever the clipboard held.
    if (m_environment.clipboard)
        m_environment.clipboard->writeText(buildDiagnosticsText());
    m_copiedBuildInfo = true;
    // A later press replaces the pending reset: the label returns 1.5 s after the last press.
    const quint64 generation = ++m_copyFeedbackGeneration;
    m_environment.effectiveScheduler().schedule(1.5, this, [this, generation] {
        // Earlier timers are not cancelled, they just find a newer number. With presses at 0 s and
        // 1 s, the timer at 1.5 s holds 1 while the counter is 2 and returns; the one at 2.5 s
        // holds 2 and resets the label.
        if (generation != m_copyFeedbackGeneration)
            return;
        m_copiedBuildInfo = false;
        refresh();
    });
    refresh();
}
