#include "mainwindow/MainWindowView.h"

#include "app/AppState.h"
#include "app/SymbolIcons.h"
#include "app/ZerbKorvelTheme.h"
#include "settingssheet/BrandSettingsSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

MainWindowView::MainWindowView(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("MainWindowView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    pal.setColor(QPalette::ButtonText, T::ink());
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(220);
    sidebar->setAutoFillBackground(true);
    QPalette sidePal = pal;
    sidePal.setColor(QPalette::Window, T::paper2());
    sidebar->setPalette(sidePal);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(12, 40, 12, 12);
    for (MainTab tab : MainTabs::allCases()) {
        auto* button = new QPushButton(SymbolIcons::icon(MainTabs::icon(tab), 16, T::warm()), MainTabs::title(tab));
        button->setObjectName(QStringLiteral("tab_") + MainTabs::rawValue(tab));
        button->setFlat(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 8px;"));
        connect(button, &QPushButton::clicked, this, [this, tab] {
            select(tab);
            m_appState.setMainWindowTab(MainTabs::rawValue(tab));
        });
        side->addWidget(button);
        m_tabButtons << button;
    }
    side->addStretch();
    auto* settings = new QPushButton(SymbolIcons::icon(SymbolNames::gearshape, 16, T::warm()),
                                     QStringLiteral("Настройки"));
    settings->setObjectName(QStringLiteral("openSettingsSheet"));
    settings->setFlat(true);
    settings->setFocusPolicy(Qt::NoFocus);
    connect(settings, &QPushButton::clicked, this, [this] { m_appState.setShowSettingsSheet(true); });
    side->addWidget(settings);
    row->addWidget(sidebar);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(40, 48, 40, 40);
    m_pageTitle = new QLabel;
    m_pageTitle->setObjectName(QStringLiteral("pageTitle"));
    m_pageTitle->setTextFormat(Qt::PlainText);
    m_pageTitle->setFont(T::Typography::display(28));
    contentLayout->addWidget(m_pageTitle);
    auto* pending = new QLabel(QStringLiteral("Этот раздел ещё не готов в этой сборке."));
    pending->setObjectName(QStringLiteral("pageUnavailableNote"));
    pending->setTextFormat(Qt::PlainText);
    pending->setFont(T::Typography::body(14));
    contentLayout->addWidget(pending);
    contentLayout->addStretch();
    row->addWidget(content, 1);

    // The settings sheet: a panel over the content while the flag is set.
    m_sheet = new BrandSettingsSheet(m_appState, this);
    m_sheet->hide();

    connect(&m_appState, &AppState::mainWindowTabChanged, this,
            [this] { QMetaObject::invokeMethod(this, &MainWindowView::syncFromState, Qt::QueuedConnection); });
    connect(&m_appState, &AppState::showSettingsSheetChanged, this,
            [this] { QMetaObject::invokeMethod(this, &MainWindowView::syncFromState, Qt::QueuedConnection); });
    syncFromState();
}

bool MainWindowView::isSettingsSheetShown() const { return m_sheet->isVisibleTo(this); }

void MainWindowView::select(MainTab tab)
{
    m_selected = tab;
    m_pageTitle->setText(MainTabs::title(tab));
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setChecked(MainTabs::allCases().at(i) == tab);
}

void MainWindowView::syncFromState()
{
    if (const auto tab = MainTabs::fromRawValue(m_appState.mainWindowTab()))
        select(*tab);
    else
        select(m_selected);
    if (m_appState.showSettingsSheet()) {
        m_sheet->setGeometry(rect().adjusted(120, 60, -120, -60));
        m_sheet->show();
        m_sheet->raise();
    } else {
        m_sheet->hide();
    }
}
