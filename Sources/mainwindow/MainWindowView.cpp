#include "mainwindow/MainWindowView.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/BrandMark.h"
#include "ui/FocusRingButton.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/DictionaryTabView.h"
#include "mainwindow/HelpTabView.h"
#include "mainwindow/HistoryTabView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/InsightsTabView.h"
#include "mainwindow/KbdPill.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowSheetHost.h"
#include "mainwindow/MainWindowSidebarColumn.h"
#include "mainwindow/MainWindowTitleBar.h"
#include "mainwindow/PlanUsageCard.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ScratchpadTabView.h"
#include "mainwindow/SidebarLayout.h"
#include "mainwindow/SidebarRow.h"
#include "mainwindow/StyleTabView.h"
#include "mainwindow/TabLabels.h"
#include "menubar/FooterObjectName.h"
#include "menubar/MenuBarView.h"
#include "platform/BundleInfo.h"
#include "settingssheet/BrandSettingsSheet.h"
#include "updates/UpdateManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

MainWindowView::MainWindowView(AppState& appState, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_ownEnvironment(std::make_unique<MainWindowEnvironment>()),
      m_environment(*m_ownEnvironment)
{
    build();
}

MainWindowView::MainWindowView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_environment(environment)
{
    build();
}

MainWindowView::~MainWindowView() = default;

void MainWindowView::refreshPlanCard()
{
    if (m_planCard)
        m_planCard->refresh();
}

QString MainWindowView::versionLine(const std::optional<QString>& version)
{
    return QStringLiteral("v") + version.value_or(QStringLiteral("0.8")) + QStringLiteral("  ·  Ambrel");
}

void MainWindowView::build()
{
    setObjectName(QStringLiteral("MainWindowView"));
    setMinimumSize(980, 640);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    pal.setColor(QPalette::Base, T::paper());
    pal.setColor(QPalette::Text, T::ink());
    pal.setColor(QPalette::ButtonText, T::ink());
    setPalette(pal);

    m_switchAnimation = new QVariantAnimation(this);
    m_switchAnimation->setStartValue(0.0);
    m_switchAnimation->setEndValue(1.0);
    m_switchAnimation->setDuration(T::Motion::snap().durationMs);
    m_switchAnimation->setEasingCurve(T::Motion::snap().curve);
    connect(m_switchAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        for (SidebarRow* row : m_rows)
            if (row->isSelected())
                row->setPlateOpacity(std::clamp(v.toReal(), 0.0, 1.0));
    });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTitleBar());
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto* content = new MainWindowFramePart;
    content->setObjectName(QStringLiteral("contentArea"));
    content->setAutoFillBackground(true);
    QPalette contentPal = pal;
    contentPal.setColor(QPalette::Window, T::surfaceElevated());
    content->setPalette(contentPal);
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content, 1);
    root->addLayout(row, 1);

    // The window's command shortcuts (Ctrl stands for Command here).
    auto addShortcut = [this](const QKeySequence& keys, const QString& name, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(name);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    addShortcut(MenuBarPanelModel::footerKeys(MenuBarPanelModel::FooterCommand::openSettings),
                QStringLiteral("shortcut_settings"), [this] { m_appState.setShowSettingsSheet(true); });
    // The tray panel's other keyed commands work here too; with no tray host on the
    // desktop, Ctrl+Q is the one way to quit short of a signal.
    for (const auto command :
         {MenuBarPanelModel::FooterCommand::openMainWindow, MenuBarPanelModel::FooterCommand::quit})
        addShortcut(MenuBarPanelModel::footerKeys(command),
                    QStringLiteral("shortcut_") + MenuBarPanelWidgets::footerObjectName(command),
                    [command] { MenuBarView::runCommand(command, UpdateManager::shared()); });
    // Блокнот has the key its header names, Ctrl+E; Помощь has none, its row takes the
    // focus like the others.
    const std::pair<Qt::Key, MainTab> tabKeys[] = {{Qt::Key_1, MainTab::home},       {Qt::Key_2, MainTab::insights},
                                                   {Qt::Key_3, MainTab::dictionary}, {Qt::Key_4, MainTab::style},
                                                   {Qt::Key_5, MainTab::history},    {Qt::Key_E, MainTab::scratchpad}};
    for (const auto& [key, tab] : tabKeys) {
        const MainTab target = tab;
        addShortcut(QKeySequence(Qt::CTRL | key), QStringLiteral("shortcut_") + MainTabs::rawValue(tab),
                    [this, target] { switchTab(target); });
    }

    connect(&m_appState, &AppState::mainWindowTabChanged, this, &MainWindowView::handleMainWindowTabChanged);
    connect(&m_appState, &AppState::showSettingsSheetChanged, this, &MainWindowView::syncSettingsSheet);
    m_queuedPlanRefresh.setGate(&m_appState.viewRefreshGate());
    connect(&m_appState, &AppState::objectWillChange, this, [this] { m_queuedPlanRefresh.request(); });

    // On appearance the window takes the tab named by the state, without animation.
    const std::optional<MainTab> initial = MainTabs::fromRawValue(m_appState.mainWindowTab());
    select(initial.value_or(MainTab::home), false);
    syncSettingsSheet(m_appState.showSettingsSheet());
}

QWidget* MainWindowView::buildTitleBar()
{
    auto* bar = new MainWindowTitleBar;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(44);
    // The window manager draws the window's buttons in its own title bar above this one,
    // so the bar keeps no room for them: the title is centred between the window's left
    // edge and the icons.
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 16, 1);
    row->setSpacing(14);
    row->addStretch();
    m_title = new RunsLabel({});
    m_title->setObjectName(QStringLiteral("windowTitle"));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(symbol(QString::fromLatin1(SymbolNames::magnifyingglass), 13, T::muted()));
    row->addWidget(symbol(QString::fromLatin1(SymbolNames::mic), 13, T::muted()));
    // The application menu's quit, where Linux desktops keep a window's own commands: a
    // menu on the window's bar. Without a tray host it is the one quit a user can find.
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint& at) { showTitleBarMenu(bar->mapToGlobal(at)); });
    return bar;
}

QMenu* MainWindowView::showTitleBarMenu(const QPoint& globalPosition)
{
    using MenuBarPanelModel::FooterCommand;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("titleBarMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The panel's look: paper, a hairline, the quit in the recording colour and the
    // pressed rows' faint accent (drawn solid: a menu has no backdrop to blend with).
    const auto over = [](const QColor& top, qreal opacity, const QColor& base) {
        return QColor::fromRgbF(base.redF() + (top.redF() - base.redF()) * opacity,
                                base.greenF() + (top.greenF() - base.greenF()) * opacity,
                                base.blueF() + (top.blueF() - base.blueF()) * opacity);
    };
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::item { color: %3; padding: 6px 14px; }"
                                       "QMenu::item:selected { background: %4; }")
                            .arg(T::paper().name(), T::hair().name(), T::recording().name(),
                                 over(T::accent(), 0.1, T::paper()).name()));
    menu->setFont(T::Typography::body(12.5));
    // The key is shown, not bound, here: the window's own shortcut runs it.
    const QKeySequence keys = MenuBarPanelModel::footerKeys(FooterCommand::quit);
    QAction* quit = menu->addAction(QStringLiteral("Выйти из ") + AppName::displayName() + QLatin1Char('\t') +
                                    keys.toString(QKeySequence::PortableText));
    quit->setObjectName(QStringLiteral("quitAction"));
    connect(quit, &QAction::triggered, this,
            [] { MenuBarView::runCommand(FooterCommand::quit, UpdateManager::shared()); });
    menu->popup(globalPosition);
    return menu;
}

namespace {
QPushButton* footerRow(const QString& icon, const QString& title, const std::optional<QString>& shortcut)
{
    auto* button = new FocusRingButton;
    button->setFlat(true);
    button->setAccessibleName(title);
    button->setRingRadius(14);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    auto* row = new QHBoxLayout(button);
    // The sidebar's layout gives the row its height; the content is centred in it.
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);
    // The icon sits in the same frame as the tab rows' icons, so the titles line up.
    auto* iconLabel = symbol(icon, 15, T::warm());
    iconLabel->setFixedSize(SidebarFit::rowContent, SidebarFit::rowContent);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);
    row->addWidget(label(title, T::Typography::body(14), T::ink2()));
    row->addStretch();
    if (shortcut)
        row->addWidget(new KbdPill(*shortcut, true));
    button->setMinimumHeight(SidebarFit::rowContent + 2 * SidebarFit::footerRowPaddingFloor);
    return button;
}
} // namespace

QWidget* MainWindowView::buildSidebar()
{
    auto* sidebar = new MainWindowSidebarColumn;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(232);
    // However short the window, the blocks keep apart and the rows of a list never touch.
    sidebar->setProperty("layoutCheckMinimumGap", SidebarFit::gapFloor);
    const auto grouped = [](QWidget* w, const char* group) {
        w->setProperty("layoutCheckGroup", QString::fromLatin1(group));
        return w;
    };
    auto* col = new SidebarLayout(sidebar);
    col->setContentsMargins(0, 0, 1, 0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 22, 16, 0);
    header->setSpacing(10);
    header->addWidget(grouped(new BrandMark(32), "header"));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* logo = new RunsLabel(
        {{QStringLiteral("Зерб"), T::Typography::display(16, QFont::Medium), T::ink()},
         {QStringLiteral("Корвел"), T::Typography::display(16, QFont::Medium, true), T::terracottaDeep()}});
    names->addWidget(grouped(logo, "header"));
    auto* version = label(versionLine(BundleInfo::main().stringValue(QStringLiteral("CFBundleShortVersionString"))),
                          T::Typography::mono(9.5), T::muted(), 0.5);
    version->setObjectName(QStringLiteral("versionLine"));
    names->addWidget(grouped(version, "header"));
    header->addLayout(names);
    header->addStretch();
    col->addBlock(header);

    auto* section = label(QStringLiteral("Workspace"), T::Typography::mono(10), T::muted(), 2);
    section->setObjectName(QStringLiteral("sectionLabel"));
    section->setContentsMargins(18, 4, 18, 0);
    col->addBlock(section);

    QList<QWidget*> tabRows;
    for (MainTab tab : MainTabs::allCases()) {
        auto* row = new SidebarRow(tab, sidebar);
        grouped(row, "tabs");
        connect(row, &QAbstractButton::clicked, this, [this, tab] { switchTab(tab); });
        tabRows << row;
        m_rows << row;
    }
    col->addRows(tabRows, SidebarLayout::Rows::tab, QMargins(10, 0, 10, 0), 2);
    col->addFlexible();

    m_planCard = new PlanUsageCard(m_environment);
    col->addBlock(m_planCard, QMargins(14, 0, 14, 4));

    auto* divider = new QWidget;
    divider->setObjectName(QStringLiteral("sidebarDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette divPal = divider->palette();
    divPal.setColor(QPalette::Window, T::hair());
    divider->setPalette(divPal);
    col->addBlock(divider, QMargins(14, 0, 14, 0));

    auto* settings =
        footerRow(QString::fromLatin1(SymbolNames::gearshape), QStringLiteral("Настройки"), QStringLiteral("Ctrl+,"));
    settings->setObjectName(QStringLiteral("openSettingsSheet"));
    connect(settings, &QPushButton::clicked, this, [this] { m_appState.setShowSettingsSheet(true); });
    auto* help =
        footerRow(QString::fromLatin1(SymbolNames::questionmarkCircle), QStringLiteral("Помощь"), std::nullopt);
    help->setObjectName(QStringLiteral("footerHelp"));
    connect(help, &QPushButton::clicked, this, [this] { switchTab(MainTab::help); });
    col->addRows({grouped(settings, "footer"), grouped(help, "footer")}, SidebarLayout::Rows::footer,
                 QMargins(10, 0, 10, 14), 2);
    return sidebar;
}

QWidget* MainWindowView::makeTabView(MainTab tab)
{
    switch (tab) {
    case MainTab::home:
        return new HomeTabView(m_appState, m_environment);
    case MainTab::scratchpad:
        return new ScratchpadTabView(m_appState, m_environment);
    case MainTab::insights:
        return new InsightsTabView(m_appState);
    case MainTab::dictionary:
        return new DictionaryTabView(m_appState);
    case MainTab::style:
        return new StyleTabView(m_appState);
    case MainTab::history:
        return new HistoryTabView(m_appState, m_environment);
    case MainTab::help:
        return new HelpTabView(m_appState, m_environment);
    }
    return new QWidget;
}

void MainWindowView::switchTab(MainTab tab)
{
    // The view first, then the text, so the change handler finds the tab selected.
    select(tab, true);
    m_appState.setMainWindowTab(MainTabs::rawValue(tab));
}

void MainWindowView::handleMainWindowTabChanged(const QString& value)
{
    const std::optional<MainTab> tab = MainTabs::fromRawValue(value);
    if (!tab || *tab == m_selected)
        return;
    select(*tab, true);
}

bool MainWindowView::isSwitchAnimationRunning() const
{
    return m_switchAnimation->state() == QAbstractAnimation::Running;
}

void MainWindowView::select(MainTab tab, bool animated)
{
    const bool changed = tab != m_selected || !m_tabView;
    m_selected = tab;
    m_title->setRuns(
        {{AppName::displayName() + QStringLiteral("  ·  "), tracked(T::Typography::display(14, QFont::Medium), 0.2),
          T::ink2()},
         {MainTabs::title(tab), tracked(T::Typography::display(14, QFont::Medium, true), 0.2), T::warm()}});
    for (SidebarRow* row : m_rows)
        row->setSelected(row->tab() == tab, animated && changed ? 0.0 : 1.0);
    if (changed) {
        // The tab is built anew and the old one goes with its drafts.
        if (m_tabView) {
            m_contentLayout->removeWidget(m_tabView);
            m_tabView->hide();
            m_tabView->deleteLater();
        }
        m_tabView = makeTabView(tab);
        m_tabView->setObjectName(QStringLiteral("tabView_") + MainTabs::rawValue(tab));
        // A tab takes the space it is given; what does not fit scrolls or is cut, the
        // frame (title bar and sidebar) never yields to it.
        m_tabView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_tabView->setMinimumSize(1, 1);
        m_contentLayout->addWidget(m_tabView);
        m_planCard->refresh();
    }
    if (animated && changed) {
        m_switchAnimation->stop();
        m_switchAnimation->start();
    }
}

// The settings sheet's content, framed by the panel of syncSettingsSheet.
QWidget* MainWindowView::makeSettingsSheetContent()
{
    return new BrandSettingsSheet(m_appState);
}

void MainWindowView::syncSettingsSheet(bool shown)
{
    // While the sheet is up, the window's command keys stay with it; quitting is never
    // held back by a sheet.
    const QString quitName =
        QStringLiteral("shortcut_") + MenuBarPanelWidgets::footerObjectName(MenuBarPanelModel::FooterCommand::quit);
    for (QShortcut* shortcut : findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly))
        shortcut->setEnabled(!shown || shortcut->objectName() == quitName);
    if (!shown) {
        // Later, not now: the dismissal may come from inside the sheet's own handlers.
        if (m_sheetHost) {
            const bool hadFocus =
                m_sheetHost->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == m_sheetHost;
            m_sheetHost->hide();
            m_sheetHost->deleteLater();
            m_sheetHost = nullptr;
            // The focus goes back to what opened the sheet: the settings row, or the control
            // that had it when Ctrl+, was pressed; else the settings row, never nowhere.
            if (hadFocus || !QApplication::focusWidget() || QApplication::focusWidget()->window() != window())
                restoreFocusAfterSheet();
        }
        return;
    }
    if (m_sheetHost)
        return;
    QWidget* focus = QApplication::focusWidget();
    m_sheetOpener = focus && isAncestorOf(focus) ? focus : nullptr;
    auto* host = new MainWindowSheetHost(this, [this] { m_appState.setShowSettingsSheet(false); });
    host->setObjectName(QStringLiteral("settingsSheetHost"));
    auto* centre = new QVBoxLayout(host);
    // No margin: the fixed-size sheet fits a window at its minimum height exactly.
    centre->setContentsMargins(0, 0, 0, 0);
    auto* panel = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 18});
    panel->setObjectName(QStringLiteral("settingsSheet"));
    panel->setMinimumSize(560, 360);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(makeSettingsSheetContent());
    centre->addWidget(panel, 0, Qt::AlignCenter);
    m_sheetHost = host;
    layoutSheet();
    host->show();
    host->raise();
    host->setFocus();
}

void MainWindowView::restoreFocusAfterSheet()
{
    QWidget* target = m_sheetOpener;
    m_sheetOpener.clear();
    if (!target || !target->isVisible() || !target->isEnabled())
        target = findChild<QWidget*>(QStringLiteral("openSettingsSheet"));
    if (target && target->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

bool MainWindowView::isSettingsSheetShown() const
{
    return m_sheetHost && m_sheetHost->isVisibleTo(this);
}

void MainWindowView::layoutSheet()
{
    if (m_sheetHost)
        m_sheetHost->setGeometry(rect());
}

void MainWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSheet();
}
