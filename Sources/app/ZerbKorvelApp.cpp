#include "app/ZerbKorvelApp.h"

#include "app/AppDelegate.h"
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/StampedMenuBarIcon.h"
#include "app/SymbolIcons.h"
#include "app/ZerbKorvelTheme.h"
#include "menubar/MenuBarView.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

ZerbKorvelApp::ZerbKorvelApp(AppDelegate& delegate, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_defaults(defaults)
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(AppName::displayName());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            openPanel();
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(showMenuBarIconKey))
            updateVisibility();
    });
    connect(&m_delegate.appState(), &AppState::objectWillChange, this,
            [this] { QMetaObject::invokeMethod(this, &ZerbKorvelApp::updateIcon, Qt::QueuedConnection); });
    updateIcon();
    updateVisibility();
}

ZerbKorvelApp::~ZerbKorvelApp() { delete m_panel.data(); }

bool ZerbKorvelApp::showMenuBarIcon() const
{
    const QString key = QString::fromLatin1(showMenuBarIconKey);
    return m_defaults.hasObject(key) ? m_defaults.boolValue(key) : true;
}

bool ZerbKorvelApp::isTrayIconVisible() const { return m_tray->isVisible(); }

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

void ZerbKorvelApp::updateIcon() { m_tray->setIcon(currentIcon()); }

void ZerbKorvelApp::openPanel()
{
    if (m_panel) {
        m_panel->close();
        return;
    }
    auto* panel = new MenuBarView(m_delegate.appState());
    panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &MenuBarView::commandTriggered, panel, &QWidget::close);
    panel->adjustSize();
    // Under the icon when the tray says where it is, else under the pointer.
    QRect anchor = m_tray->geometry();
    QPoint pos = anchor.isValid() ? QPoint(anchor.center().x() - panel->width() / 2, anchor.bottom() + 4)
                                  : QCursor::pos() - QPoint(panel->width() / 2, 0);
    if (const QScreen* screen = QGuiApplication::screenAt(pos)) {
        const QRect avail = screen->availableGeometry();
        if (pos.y() + panel->height() > avail.bottom())
            pos.setY((anchor.isValid() ? anchor.top() : pos.y()) - panel->height() - 4);
        pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() - panel->width())));
        pos.setY(std::max(pos.y(), avail.top()));
    }
    panel->move(pos);
    panel->show();
    m_panel = panel;
}
