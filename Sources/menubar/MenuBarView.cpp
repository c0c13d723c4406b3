/*
 * Builds the tray panel's widgets from a computed State and carries out what its rows do. A change
 * in the app state or the updater queues a refresh, which takes a snapshot of both, has build()
 * turn it into a State and replaces the whole content widget; rows are not updated in place. Click
 * handlers therefore hold copies of the values they need. Most of them emit commandTriggered() so
 * that the popup lets go, and work that may open a window comes after that signal. The footer's
 * keys and the keyboard focus have to outlive the rows, so the keys belong to the panel and the
 * focus is carried over by name.
 */
#include "menubar/MenuBarView.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "menubar/BusyRing.h"
#include "menubar/Divider.h"
#include "menubar/FooterObjectName.h"
#include "menubar/HintChip.h"
#include "menubar/LogoTile.h"
#include "menubar/PanelButton.h"
#include "menubar/PanelLabels.h"
#include "menubar/StatusPillWidget.h"
#include "platform/BundleInfo.h"
#include "platform/Clipboard.h"
#include "platform/NotificationCenter.h"
#include "platform/PostToOwner.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MenuBarPanelModel;
using namespace MenuBarPanelWidgets;

namespace {

QColor tintColor(Tint tint)
{
    switch (tint) {
    case Tint::recording:
        return T::recording();
    case Tint::accent:
        return T::accent();
    case Tint::success:
        return T::success();
    case Tint::warning:
        return T::warning();
    }
    return T::accent();
}

// The download and install rows share the offer's strip but are no buttons: nothing to
// press, nothing to focus, and no disabled look.
void makeInert(QWidget* strip)
{
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setFocusPolicy(Qt::NoFocus);
}

QColor tertiary(const QColor& colour)
{
    return T::withOpacity(colour, 0.45);
}

// The widgets are made without a parent: the row's layout hands them to the row, and the row gets
// its own parent when the caller adds it to the column.
QWidget* header(const State& state)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 10);
    layout->setSpacing(10);
    layout->addWidget(new LogoTile);

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(plainLabel(state.name, T::Typography::body(13.5, QFont::DemiBold), T::ink(), "appName"));
    names->addWidget(
        plainLabel(state.version, T::Typography::mono(10, QFont::Normal), tertiary(T::ink()), "appVersion"));
    layout->addLayout(names);
    layout->addStretch();
    layout->addWidget(new StatusPillWidget(state.pill.text, tintColor(state.pill.tint)));
    return row;
}

// The label is fixed at the enlarged size: 11 points give 13 pixels (13.2 rounded) and 9 points
// give 11 (10.8 rounded). Like the text labels it lets clicks through to the button around it.
QLabel* iconLabel(const QString& symbol, qreal points, const QColor& colour)
{
    auto* label = new QLabel;
    // Symbols are drawn a little larger than the text size they stand beside.
    const int pixels = qRound(points * 1.2);
    label->setPixmap(QPixmap::fromImage(SymbolIcons::image(symbol, pixels, colour)));
    label->setFixedSize(pixels, pixels);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

MenuBarView::MenuBarView(AppState& appState, UpdateManager& updateManager, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_updateManager(updateManager), m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("MenuBarView"));
    // rebuild() works out where texts break from this same 340, so the two must change together.
    setFixedWidth(340);
    // A plain QWidget paints no background by itself; with this it is filled with the palette's
    // Window colour, set just below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::surface());
    pal.setColor(QPalette::WindowText, T::ink());
    pal.setColor(QPalette::ButtonText, T::ink());
    // setColor above set the Disabled group too: a row that cannot be pressed reads faded.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, T::withOpacity(T::ink(), T::disabledOpacity));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, T::withOpacity(T::ink(), T::disabledOpacity));
    setPalette(pal);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The state announces a change before it stores it: build on the next turn of the
    // loop, once for a burst of changes.
    m_queuedRefresh.setGate(&m_appState.viewRefreshGate());
    // Both sources share one queued refresh, so a change in the app state and one in the updater
    // within the same turn still lead to a single rebuild.
    const auto queueRefresh = [this] { m_queuedRefresh.request(); };
    connect(&m_appState, &AppState::objectWillChange, this, queueRefresh);
    connect(&m_updateManager, &UpdateManager::stateChanged, this, queueRefresh);

    // The keys the footer names run their rows while the panel holds the keyboard. They
    // live on the panel, not on the rows, which are built again on every change.
    for (const FooterRow& row : footerRows(false, QString())) {
        // The list is read only for its commands and keys, so the empty name and the idle state
        // passed in have no effect here. A row without keys gets no shortcut.
        if (row.keys.isEmpty())
            continue;
        auto* shortcut = new QShortcut(row.keys, this);
        shortcut->setObjectName(QStringLiteral("shortcut_") + footerObjectName(row.command));
        // The keys work wherever the focus is within the panel's window, not just on the row that
        // names them.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command = row.command] { runFooterCommand(command); });
    }
    // The first build is direct, not queued, so the view has its rows and its size when the
    // constructor returns.
    refresh();
}

QString MenuBarView::appVersion()
{
    // "1.0" stands in when the bundle has no such entry.
    return BundleInfo::main().stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0"));
}

MenuBarPanelModel::UpdateInput MenuBarView::updateInput(const UpdateManager& updateManager)
{
    MenuBarPanelModel::UpdateInput input;
    input.updateAvailable = updateManager.updateAvailable();
    // The updater has a status type of its own; bannerStatus() translates it into the model's
    // enum, which bears the same name.
    input.status = bannerStatus(updateManager.updateStatus());
    input.downloadProgress = updateManager.downloadProgress();
    input.failure = updateManager.installFailure();
    return input;
}

// Gathers all that the panel depends on into one value, so that build() needs no access to the
// live objects. The time comes from the caller, which gives all ages in a build the same
// reference.
Input MenuBarView::currentInput(const QDateTime& now) const
{
    Input input;
    input.isRecording = m_appState.isRecording();
    input.isTranscribing = m_appState.isTranscribing();
    input.hasScreenRecordingPermission = m_appState.permissionRequests().hasScreenRecordingPermission();
    input.hasAccessibility = m_appState.permissionRequests().hasAccessibility();
    input.errorMessage = m_appState.errorMessage();
    input.hotkeyMonitoringErrorMessage = m_appState.shortcutMonitoring().hotkeyMonitoringErrorMessage();
    input.pipelineHistory = m_appState.pipelineHistory();
    input.update = updateInput(m_updateManager);
    input.isCheckingForUpdates = isCheckingForUpdates(m_updateManager);
    input.displayName = AppName::displayName();
    input.appVersion = appVersion();
    input.holdShortcut = m_appState.shortcutPreferences().holdShortcut();
    input.toggleShortcut = m_appState.shortcutPreferences().toggleShortcut();
    input.now = now;
    return input;
}

void MenuBarView::refresh()
{
    // The ages of the recent rows are fixed here as text and stay as they are until the next
    // refresh.
    rebuild(build(currentInput(QDateTime::currentDateTimeUtc())));
}

void MenuBarView::rebuild(const State& state)
{
    // The rows are built anew; the keyboard's place among them is kept by name (and, among
    // the recent rows, by the run they show).
    QString focusedName;
    QVariant focusedItem;
    bool keyboardFocus = false;
    // This has to be read before the old content is hidden, because hiding a focused widget takes
    // the focus from it. If the focus is outside the content, the name stays empty and the rebuild
    // does not pull the focus to the panel.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_content && m_content->isAncestorOf(focused)) {
        focusedName = focused->objectName();
        // Invalid for widgets that are not recent rows, and equally so for their successors, so
        // the comparison at the end holds for both kinds.
        focusedItem = focused->property("itemId");
        keyboardFocus = KeyboardFocus::showsRing(*focused);
    }
    if (m_content) {
        // Out of the tree at once, deleted once the current event is done.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        // Any event handler of the old rows that is still running can finish before they are
        // destroyed.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(header(state));

    for (const PermissionBanner& banner : state.banners) {
        const QColor tint = tintColor(banner.tint);
        auto* button = new PanelButton(PanelButton::Look::banner, tint);
        // The two banners need different names, or the focus could move from one to the other when
        // a rebuild finds only one of them.
        button->setObjectName(banner.action == BannerAction::requestScreenCapturePermission
                                  ? QStringLiteral("screenRecordingBanner")
                                  : QStringLiteral("accessibilityBanner"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(8);
        row->addWidget(iconLabel(banner.icon, 11, tint));
        row->addWidget(plainLabel(banner.text, T::Typography::body(12, QFont::Medium), tint, "bannerText"));
        row->addStretch();
        row->addWidget(iconLabel(QStringLiteral("chevron.right"), 9, T::withOpacity(tint, 0.7)));
        // The State is gone by the time of a click, so the action is copied. The posted call also
        // holds the app state rather than this view, and does not need the panel to exist any
        // more.
        const BannerAction action = banner.action;
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            Q_EMIT commandTriggered();
            // The request may open a modal alert: run it once the popup has let go.
            postToOwner(&m_appState, [state = &m_appState, action] {
                if (action == BannerAction::requestScreenCapturePermission)
                    state->permissionRequests().requestScreenCapturePermission();
                else
                    state->permissionRequests().showAccessibilityAlert();
            });
        });
        column->addWidget(button);
    }

    {
        const RecordButton& model = state.recordButton;
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(14, 6, 14, 12);
        // The tint colours the shadow in either case; the property set below is what makes the
        // button use it as the fill as well.
        auto* button = new PanelButton(PanelButton::Look::record, model.recordingFill ? T::recording() : T::accent());
        button->setObjectName(QStringLiteral("recordButton"));
        button->setEnabled(model.enabled);
        button->setProperty("recordingFill", model.recordingFill);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 11, 14, 11);
        row->setSpacing(10);
        row->addWidget(iconLabel(model.icon, 13, Qt::white));
        auto* title = plainLabel(model.title, T::Typography::body(13.5, QFont::DemiBold), Qt::white, "recordTitle");
        // The panel's width is fixed: the title keeps its own width, and the chip beside it
        // takes what is left.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The Ignored policy makes the layout disregard the title's size hint, so this minimum is
        // what keeps the text from being squeezed.
        title->setMinimumWidth(title->sizeHint().width());
        row->addWidget(title, 1);
        if (model.showsHintChip)
            row->addWidget(new HintChip(model.hintChip));
        // Taken from what the button showed when it was built. After toggleRecording() the app
        // state may already have changed and could no longer say whether this click was a stop.
        const bool stops = model.recordingFill;
        connect(button, &QAbstractButton::clicked, this, [this, stops] {
            // A click that starts a recording sends no signal.
            m_appState.toggleRecording();
            // A stopped recording is pasted soon: the popup must not hold the keyboard then.
            if (stops)
                Q_EMIT commandTriggered();
        });
        holderLayout->addWidget(button);
        column->addWidget(holder);
    }

    for (const QString& message : state.errorRows) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("errorRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 0, 14, 8);
        layout->setSpacing(6);
        // Aligned to the top, so the icon stays beside the first line when the message takes two
        // or three.
        layout->addWidget(iconLabel(QStringLiteral("exclamationmark.circle.fill"), 11, T::recording()), 0,
                          Qt::AlignTop);
        // The width passed below comes to 295, of which limitLines() holds back 6, so the message
        // breaks at 289 pixels and ends after three lines.
        auto* text = plainLabel(message, T::Typography::body(11.5), T::recording(), "errorText");
        // The panel is 340 wide: margins of 14, the icon 11 and 6 between.
        limitLines(text, 3, 340 - 14 - 14 - 11 - 6);
        layout->addWidget(text, 1, Qt::AlignTop);
        column->addWidget(row);
    }

    if (!state.recents.isEmpty()) {
        column->addWidget(new Divider);
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("recentsSection"));
        auto* layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);

        QFont titleFont = T::Typography::body(10.5, QFont::DemiBold);
        // Only the drawing is in capitals; the label's text stays as written.
        titleFont.setCapitalization(QFont::AllUppercase);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        auto* title = plainLabel(QStringLiteral("Недавние"), titleFont, tertiary(T::ink()), "recentsTitle");
        title->setContentsMargins(18, 12, 18, 2);
        layout->addWidget(title);

        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(8, 0, 8, 8);
        rows->setSpacing(1);
        for (const RecentRow& recent : state.recents) {
            auto* button = new PanelButton(PanelButton::Look::recent, T::accent());
            button->setObjectName(QStringLiteral("recentRow"));
            // All recent rows share one object name. The run's id tells them apart when the focus
            // is restored, even if a new run has moved the rows down.
            button->setProperty("itemId", recent.id);
            auto* rowLayout = new QVBoxLayout(button);
            rowLayout->setContentsMargins(12, 8, 12, 8);
            rowLayout->setSpacing(4);
            rowLayout->addWidget(
                plainLabel(recent.age, T::Typography::mono(10, QFont::Normal), tertiary(T::ink()), "age"));
            // Two lines of 300 pixels, less the 6 that limitLines() holds back.
            auto* preview = plainLabel(recent.preview, T::Typography::body(12.5), T::ink(), "preview");
            // The panel is 340 wide: margins of 8 and 12 on each side.
            limitLines(preview, 2, 340 - 2 * (8 + 12));
            rowLayout->addWidget(preview);
            // The preview is shortened, so the click copies this separate full text instead. It is
            // captured by value because the row's data does not outlive the rebuild.
            const QString copyText = recent.copyText;
            connect(button, &QAbstractButton::clicked, this, [this, copyText] { copyTranscript(copyText); });
            rows->addWidget(button);
        }
        layout->addLayout(rows);

        auto* link = new PanelButton(PanelButton::Look::plain, T::accent());
        link->setObjectName(QStringLiteral("allHistoryLink"));
        auto* linkLayout = new QHBoxLayout(link);
        linkLayout->setContentsMargins(18, 0, 18, 10);
        linkLayout->setSpacing(6);
        linkLayout->addWidget(plainLabel(QStringLiteral("Вся история"), T::Typography::body(11.5, QFont::Medium),
                                         T::accent(), "linkText"));
        linkLayout->addWidget(iconLabel(QStringLiteral("chevron.right"), 9, T::accent()));
        connect(link, &QAbstractButton::clicked, this, &MenuBarView::openRunLog);
        // Aligned left, the link takes only its own width, and the empty space to its right is not
        // clickable.
        layout->addWidget(link, 0, Qt::AlignLeft);
        column->addWidget(section);
    }

    if (state.updateBanner.kind != UpdateBanner::Kind::none) {
        column->addWidget(new Divider);
        const UpdateBanner& banner = state.updateBanner;
        auto* strip = new PanelButton(PanelButton::Look::strip, T::accent());
        strip->setObjectName(QStringLiteral("updateBanner"));
        const QFont font = T::Typography::body(11.5, QFont::DemiBold);
        // A download stacks its text, bar and cancel line in a column; the other kinds put a
        // symbol and a text side by side in a row.
        if (banner.kind == UpdateBanner::Kind::downloading) {
            auto* layout = new QVBoxLayout(strip);
            layout->setContentsMargins(14, 9, 14, 9);
            layout->setSpacing(4);
            auto* text = plainLabel(banner.text, font, Qt::white, "updateText");
            text->setAlignment(Qt::AlignCenter);
            layout->addWidget(text);
            auto* bar = new QProgressBar;
            bar->setObjectName(QStringLiteral("updateProgress"));
            bar->setTextVisible(false);
            bar->setFixedHeight(4);
            // A thousand steps show tenths of a percent: 0.4567 becomes 456. The bound keeps a
            // progress outside 0 to 1 within the bar.
            if (banner.progress) {
                bar->setRange(0, 1000);
                bar->setValue(qBound(0, int(*banner.progress * 1000), 1000));
            } else {
                // An empty range makes QProgressBar show its busy animation, for a download whose
                // progress is unknown.
                bar->setRange(0, 0);
            }
            QPalette barPalette = bar->palette();
            barPalette.setColor(QPalette::Highlight, Qt::white);
            barPalette.setColor(QPalette::Base, T::withOpacity(Qt::white, 0.3));
            bar->setPalette(barPalette);
            layout->addWidget(bar);
            // A click stops the download, as the settings window's cancel does.
            auto* cancel = plainLabel(banner.action, T::Typography::body(10.5), Qt::white, "updateCancel");
            cancel->setAlignment(Qt::AlignCenter);
            layout->addWidget(cancel);
            connect(strip, &QAbstractButton::clicked, this, [this] {
                Q_EMIT commandTriggered();
                m_updateManager.cancelDownload();
            });
        } else {
            auto* layout = new QHBoxLayout(strip);
            layout->setContentsMargins(14, 9, 14, 9);
            layout->setSpacing(6);
            // This stretch and the one after the content centre the symbol and the text in the
            // strip.
            layout->addStretch();
            if (banner.kind == UpdateBanner::Kind::installing) {
                layout->addWidget(new BusyRing(Qt::white));
                layout->addWidget(plainLabel(banner.text, font, Qt::white, "updateText"));
                // No click handler is connected for this kind. The strip also stops taking the
                // focus, which the focus search at the end relies on.
                makeInert(strip);
            } else {
                layout->addWidget(iconLabel(banner.icon, 12, Qt::white));
                auto* text = plainLabel(banner.text, T::Typography::body(12, QFont::DemiBold), Qt::white, "updateText");
                // A failure says why in full, on as many lines as it takes.
                text->setWordWrap(m_updateManager.installFailure().has_value());
                // The stretches around it have factor 0, so a wrapping text with factor 1 gets the
                // whole free width and breaks as late as possible. A text without wrapping keeps
                // its own width and stays centred.
                layout->addWidget(text, text->wordWrap() ? 1 : 0);
                // The alert is posted to the updater and holds only its address, so it opens after
                // the popup has let go and does not need this view.
                connect(strip, &QAbstractButton::clicked, this, [this] {
                    Q_EMIT commandTriggered();
                    postToOwner(&m_updateManager, [manager = &m_updateManager] { manager->showUpdateAlert(); });
                });
            }
            layout->addStretch();
        }
        column->addWidget(strip);
    }

    column->addWidget(new Divider);
    {
        auto* footer = new QWidget;
        footer->setObjectName(QStringLiteral("footer"));
        auto* layout = new QVBoxLayout(footer);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(0);
        for (const FooterRow& model : state.footer) {
            const QColor full = model.destructive ? T::recording() : T::ink();
            // Each label is given its colour explicitly, so the fading of a disabled row is worked
            // out here for the title and passed on to its shortcut text.
            const QColor colour = model.enabled ? full : T::withOpacity(full, T::disabledOpacity);
            auto* button = new PanelButton(PanelButton::Look::footer, T::accent());
            button->setObjectName(footerObjectName(model.command));
            button->setEnabled(model.enabled);
            auto* row = new QHBoxLayout(button);
            row->setContentsMargins(14, 6, 14, 6);
            row->addWidget(plainLabel(model.title, T::Typography::body(12.5), colour, "footerTitle"));
            row->addStretch();
            if (model.shortcut)
                row->addWidget(plainLabel(*model.shortcut, T::Typography::mono(11, QFont::Normal), tertiary(colour),
                                          "footerShortcut"));
            const FooterCommand command = model.command;
            // A click and the matching key run the same function, so both send the signal before
            // the command.
            connect(button, &QAbstractButton::clicked, this, [this, command] { runFooterCommand(command); });
            layout->addWidget(button);
        }
        column->addWidget(footer);
    }

    m_layout->addWidget(m_content);
    // A child created while its parent is already visible starts hidden, and a layout leaves
    // hidden widgets out. It is shown before adjustSize() so that its height counts; the width
    // stays at 340.
    m_content->show();
    adjustSize();
    if (!focusedName.isEmpty()) {
        for (QWidget* candidate : m_content->findChildren<QWidget*>(focusedName)) {
            // A recent row must show the same run as before; if that run has left the list, no row
            // takes the focus. The second test passes over a strip that no longer accepts it, as
            // when "updateBanner" has gone from downloading to installing.
            if (candidate->property("itemId") != focusedItem || !(candidate->focusPolicy() & Qt::TabFocus))
                continue;
            // The reason carries over whether the focus ring was showing, so a rebuild neither
            // hides a visible ring nor brings one up after a mouse click.
            candidate->setFocus(keyboardFocus ? Qt::TabFocusReason : Qt::OtherFocusReason);
            break;
        }
    }
}

void MenuBarView::runFooterCommand(FooterCommand command)
{
    // The signal goes first, so the popup can let go before the command brings up another window.
    Q_EMIT commandTriggered();
    runCommand(command, m_updateManager);
}

// Uses nothing of the view but its arguments. The three commands that open something only post a
// notification, under the name the model gives them; the other two call directly.
void MenuBarView::runCommand(FooterCommand command, UpdateManager& updateManager)
{
    switch (command) {
    case FooterCommand::openMainWindow:
    case FooterCommand::openSettings:
    case FooterCommand::rerunSetup:
        NotificationCenter::defaultCenter().post(notificationName(command));
        break;
    case FooterCommand::checkForUpdates:
        updateManager.checkForUpdates(true);
        break;
    case FooterCommand::quit:
        // Queued, so the application quits from the event loop once the click or key handler has
        // returned, not from inside it.
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
        break;
    }
}

bool MenuBarView::isCheckingForUpdates(const UpdateManager& updateManager)
{
    return updateManager.isChecking();
}

void MenuBarView::copyTranscript(const QString& text)
{
    // Nothing to copy: the clipboard keeps its content and the popup gets no signal to close.
    if (text.isEmpty())
        return;
    m_clipboard.writeText(text);
    Q_EMIT commandTriggered();
}

void MenuBarView::openRunLog()
{
    // The tab is chosen before the notification goes out, so the settings find the run log already
    // selected when they are asked to show.
    m_appState.setSelectedSettingsTab(SettingsTab::runLog);
    Q_EMIT commandTriggered();
    NotificationCenter::defaultCenter().post(QStringLiteral("showSettings"));
}
