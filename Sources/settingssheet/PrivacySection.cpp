/*
 * Shows two stored switches and a fixed statement about storage in one card. The switches take
 * their starting state from PrivacyPolicy when the section is built; after that data flows one
 * way, from a click into the defaults under the keys PrivacyPolicy supplies. Nothing here re-reads
 * the store, so a value changed elsewhere shows only in a newly built section.
 */
#include "settingssheet/PrivacySection.h"

#include "processing/PrivacyPolicy.h"
#include "settingssheet/SettingsDivider.h"
#include "settingssheet/SettingsGroupCard.h"
#include "settingssheet/SettingsRow.h"
#include "settingssheet/SettingsToggle.h"
#include "settingssheet/StoredPreference.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

// The defaults are held by reference and used by the click handlers, so they must outlive the
// section.
PrivacySection::PrivacySection(UserDefaults& defaults, QWidget* parent) : QWidget(parent), m_defaults(defaults)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsGroupCard;
    const PrivacyPolicy policy(m_defaults);

    m_privacyMode = new SettingsToggle;
    m_privacyMode->setObjectName(QStringLiteral("privacyModeToggle"));
    m_privacyMode->setChecked(policy.privacyMode());
    // clicked comes from the user's action and not from setChecked, so loading the state writes
    // nothing back.
    connect(m_privacyMode, &QAbstractButton::clicked, this, [this](bool on) {
        StoredBool{m_defaults, PrivacyPolicy::privacyModeKey(), false}.set(on);
    });
    card->addChild(new SettingsRow(QStringLiteral("Режим приватности"),
                                   QStringLiteral("Транскрипты не сохраняются и не используются для обучения моделей."),
                                   m_privacyMode));
    card->addChild(new SettingsDivider);

    m_contextAwareness = new SettingsToggle;
    m_contextAwareness->setObjectName(QStringLiteral("contextAwarenessToggle"));
    m_contextAwareness->setChecked(policy.contextAwareness());
    // The fallback is true here and false for privacy mode; it is part of the stored preference's
    // description, not the value being written.
    connect(m_contextAwareness, &QAbstractButton::clicked, this, [this](bool on) {
        StoredBool{m_defaults, PrivacyPolicy::contextAwarenessKey(), true}.set(on);
    });
    card->addChild(new SettingsRow(
        QStringLiteral("Контекст приложения"),
        QStringLiteral("Разрешить ZerbKorvel читать активное окно для правильного написания имён и терминов."),
        m_contextAwareness));
    card->addChild(new SettingsDivider);

    auto* local = ThemeLabel::plain(QStringLiteral("Локально"), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                    T::withOpacity(palette().color(QPalette::WindowText), 0.6));
    // systemFont brings its own size, so the font is copied, resized to 12 pixels and set again.
    QFont localFont = local->font();
    T::Typography::setPixels(localFont, 12);
    local->setFont(localFont);
    local->setObjectName(QStringLiteral("storageValue"));
    card->addChild(new SettingsRow(
        QStringLiteral("Хранение данных"),
        QStringLiteral("Журнал диктовок хранится локально на этом компьютере. Сервера у ZerbKorvel нет."), local));
    column->addWidget(card);
    column->addStretch(1);
}
