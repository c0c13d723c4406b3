/*
 * Builds a card of three settings and keeps its controls in step with their sources. A user's
 * action writes to the login item or to the defaults; refresh() goes the other way and copies the
 * stored values into the controls. The write handlers listen to signals that programmatic changes
 * do not emit, so a refresh never writes back. Change notifications from both sources lead to
 * refresh() again.
 */
#include "settingssheet/SystemSection.h"

#include "app/AppState.h"
#include "settingssheet/SettingsDivider.h"
#include "settingssheet/SettingsGroupCard.h"
#include "settingssheet/SettingsRow.h"
#include "settingssheet/SettingsToggle.h"
#include "settingssheet/StoredPreference.h"

#include <QComboBox>
#include <QVBoxLayout>

// The state and the defaults are held by reference and must outlive the section.
SystemSection::SystemSection(AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_defaults(defaults)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsGroupCard;

    m_launchAtLogin = new SettingsToggle;
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLoginToggle"));
    // clicked carries the new checked state and is not emitted by setChecked(), unlike toggled,
    // which would turn every refresh into a write.
    connect(m_launchAtLogin, &QAbstractButton::clicked, this,
            [this](bool on) { m_appState.loginItem().setLaunchAtLogin(on); });
    card->addChild(new SettingsRow(QStringLiteral("Запускать при входе"),
                                   QStringLiteral("ЗербКорвел будет открываться автоматически после входа в систему."),
                                   m_launchAtLogin));
    card->addChild(new SettingsDivider);

    m_menuBarIcon = new SettingsToggle;
    m_menuBarIcon->setObjectName(QStringLiteral("menuBarIconToggle"));
    connect(m_menuBarIcon, &QAbstractButton::clicked, this, [this](bool on) {
        StoredBool{m_defaults, showMenuBarIconKey, true}.set(on);
    });
    card->addChild(new SettingsRow(QStringLiteral("Иконка в трее панели"),
                                   QStringLiteral("Показывать иконку waveform в трее."), m_menuBarIcon));
    card->addChild(new SettingsDivider);

    m_overlayStyle = new QComboBox;
    m_overlayStyle->setObjectName(QStringLiteral("overlayStylePicker"));
    m_overlayStyle->setMaximumWidth(180);
    // Each item stores the Boolean to write, and refresh() selects by position: index 0 must stay
    // the compact style (true) and index 1 the card (false).
    m_overlayStyle->addItem(QStringLiteral("Компактный"), true);
    m_overlayStyle->addItem(QStringLiteral("Карточка"), false);
    // activated fires only for a choice by the user, even of the item already selected;
    // setCurrentIndex() in refresh() does not trigger it.
    connect(m_overlayStyle, &QComboBox::activated, this, [this](int index) {
        StoredBool{m_defaults, useCompactOverlayKey, true}.set(m_overlayStyle->itemData(index).toBool());
    });
    // Starts without a subtitle because refresh() sets the one that matches the stored style.
    m_overlayRow = new SettingsRow(QStringLiteral("Стиль виджета записи"), std::nullopt, m_overlayStyle);
    m_overlayRow->setObjectName(QStringLiteral("overlayStyleRow"));
    card->addChild(m_overlayRow);
    column->addWidget(card);
    column->addStretch(1);

    // A failed registration brings launchAtLogin back to the real state; the keys may
    // also change elsewhere (the first-run flow writes the widget style).
    connect(&m_appState.loginItem(), &LaunchAtLogin::launchAtLoginChanged, this, &SystemSection::refresh,
            Qt::QueuedConnection);
    // Filtered by key, since the defaults report changes of other preferences too.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(showMenuBarIconKey) || key == QLatin1String(useCompactOverlayKey))
            refresh();
    });
    // Comes last because refresh() uses all four member widgets; it also gives them their first
    // values.
    refresh();
}

void SystemSection::refresh()
{
    m_launchAtLogin->setChecked(m_appState.loginItem().launchAtLogin());
    // With no stored key both preferences read as true: the icon is on and the compact style is
    // selected.
    m_menuBarIcon->setChecked(StoredBool{m_defaults, showMenuBarIconKey, true}.value());
    const bool compact = StoredBool{m_defaults, useCompactOverlayKey, true}.value();
    m_overlayStyle->setCurrentIndex(compact ? 0 : 1);
    m_overlayRow->setSubtitle(compact
                                  ? QStringLiteral("Компактный — узкая пилюля у верхнего края экрана.")
                                  : QStringLiteral("Карточка — спускается от верхнего края экрана во время записи."));
}
