#include "app/ZerbKorvelApp.h"

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/StampedMenuBarIcon.h"
#include "menubar/MenuBarPopupPlacement.h"
#include "menubar/MenuBarView.h"
#include "platform/AppName.h"
#include "platform/UserDefaults.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

ZerbKorvelApp::ZerbKorvelApp(AppDelegate& delegate, UserDefaults& defaults, Clipboard& clipboard, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_defaults(defaults), m_clipboard(clipboard)
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(AppName::displayName());
    // A click opens the panel; the secondary click, and hosts that only ever ask for a
    // menu, get the menu with the panel's commands (the tray shows it itself).
    m_contextMenu = new QMenu;
    connect(m_contextMenu, &QMenu::aboutToShow, this, &ZerbKorvelApp::fillContextMenu);
    fillContextMenu();
    m_tray->setContextMenu(m_contextMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // While the new copy starts, the icon only says so (and its menu offers the quit).
        if (reason == QSystemTrayIcon::Trigger && !m_steppedAside)
            openPanel();
    });
    // A stopped recording is pasted into the focused window soon: the popup's keyboard
    // grab must be gone by then.
    connect(&m_delegate.appState(), &AppState::isTranscribingChanged, this, [this](bool transcribing) {
        if (transcribing && m_panel)
            m_panel->close();
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(showMenuBarIconKey))
            updateVisibility();
    });
    connect(&m_delegate.appState(), &AppState::objectWillChange, this, [this] { m_queuedIconUpdate.request(); });
    // While the copy that replaces this one starts, the icon stays and says so: the app
    // never vanishes. The new copy's own icon comes as it is up, and this one goes then.
    connect(&UpdateManager::shared(), &UpdateManager::handOverStarted, this, [this] {
        m_steppedAside = true;
        m_tray->setToolTip(AppName::displayName() + QStringLiteral(": ") + QStringLiteral("Устанавливаю обновление…"));
        if (m_panel)
            m_panel->close();
    });
    connect(&UpdateManager::shared(), &UpdateManager::handOverUndone, this, [this] {
        m_steppedAside = false;
        m_tray->setToolTip(AppName::displayName());
    });
    updateIcon();
    updateVisibility();
}

ZerbKorvelApp::~ZerbKorvelApp()
{
    delete m_panel.data();
    delete m_contextMenu;
}

void ZerbKorvelApp::fillContextMenu()
{
    m_contextMenu->clear();
    AppState& state = m_delegate.appState();
    const MenuBarPanelModel::RecordButton record =
        MenuBarPanelModel::recordButton(state.isRecording(), state.isTranscribing());
    QAction* recordAction = m_contextMenu->addAction(record.title, &state, &AppState::toggleRecording);
    recordAction->setEnabled(record.enabled && !m_steppedAside);
    m_contextMenu->addSeparator();
    const UpdateManager& updates = UpdateManager::shared();
    // The menu has no update banner: what the update does is said above the greyed check.
    if (const std::optional<QString> busy = updates.whyBusy())
        m_contextMenu->addAction(*busy)->setEnabled(false);
    for (const MenuBarPanelModel::FooterRow& row :
         MenuBarPanelModel::footerRows(MenuBarView::isCheckingForUpdates(updates), AppName::displayName(),
                                       MenuBarPanelModel::bannerStatus(updates.updateStatus()))) {
        if (row.command == MenuBarPanelModel::FooterCommand::quit)
            m_contextMenu->addSeparator();
        QAction* action = m_contextMenu->addAction(
            row.title, this, [command = row.command] { MenuBarView::runCommand(command, UpdateManager::shared()); });
        action->setEnabled(row.enabled);
    }
}

bool ZerbKorvelApp::showMenuBarIcon() const
{
    const QString key = QString::fromLatin1(showMenuBarIconKey);
    return m_defaults.hasObject(key) ? m_defaults.boolValue(key) : true;
}

bool ZerbKorvelApp::isTrayIconVisible() const
{
    return m_tray->isVisible();
}

void ZerbKorvelApp::updateVisibility()
{
    m_tray->setVisible(showMenuBarIcon());
    if (!m_tray->isVisible() && m_panel)
        m_panel->close();
}

QImage ZerbKorvelApp::trayImage(bool isDevBundle, bool isRecording, bool isTranscribing)
{
    const QColor ink = ZerbKorvelTheme::ink();
    const QColor halo(255, 255, 255, 235);
    if (MenuBarLabel::usesStampedIcon(isDevBundle, isRecording, isTranscribing))
        return MenuBarLabel::withHalo(StampedMenuBarIcon::tinted(ink), halo, 1.0);
    // Drawn a little smaller than the icon so the halo stays inside it.
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.drawImage(1, 1, SymbolIcons::image(MenuBarLabel::iconName(isRecording, isTranscribing), 20, ink));
    p.end();
    return MenuBarLabel::withHalo(image, halo, 1.0);
}

QIcon ZerbKorvelApp::currentIcon() const
{
    const AppState& state = m_delegate.appState();
    return QIcon(QPixmap::fromImage(trayImage(AppBuild::isDevBundle(), state.isRecording(), state.isTranscribing())));
}

void ZerbKorvelApp::updateIcon()
{
    const AppState& state = m_delegate.appState();
    const std::pair<bool, bool> shown{state.isRecording(), state.isTranscribing()};
    if (m_iconState == shown)
        return;
    m_iconState = shown;
    m_tray->setIcon(currentIcon());
}

void ZerbKorvelApp::openPanel()
{
    if (m_panel && m_panel->isVisible()) {
        m_panel->close();
        return;
    }
    auto* panel = new MenuBarView(m_delegate.appState(), UpdateManager::shared(), m_clipboard);
    // A popup closes on a click outside it and on Escape, like a menu.
    panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The click on the icon that closes the panel only closes it; it does not reopen it.
    panel->setAttribute(Qt::WA_NoMouseReplay);
    connect(panel, &MenuBarView::commandTriggered, panel, &QWidget::close);
    panel->adjustSize();
    const QPoint cursor = QCursor::pos();
    const QRect icon = MenuBarPopupPlacement::iconAnchor(m_tray->geometry(), cursor);
    const QScreen* screen = QGuiApplication::screenAt(icon.isValid() ? icon.center() : cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    panel->move(MenuBarPopupPlacement::position(panel->size(), icon, cursor, available));
    panel->show();
    m_panel = panel;
}

MenuBarView* ZerbKorvelApp::panel() const
{
    return m_panel.data();
}
