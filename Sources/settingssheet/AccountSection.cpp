/*
 * Builds the account card and its action row once, then keeps their texts and the sign-out button
 * in step with the session. The constructor creates the widgets, connects the change signals and
 * ends with refresh(), which recomputes everything shown from the current state instead of
 * tracking single changes. The links all lead to openAccountPage(), while sign-out is handed to
 * the AccountSignOut object, whose running state comes back through refresh(). Either object may
 * be null, and the section then shows fallback values.
 */
#include "settingssheet/AccountSection.h"

#include "cloud/CloudSession.h"
#include "settingssheet/AccountLinkButton.h"
#include "settingssheet/AccountSignOut.h"
#include "settingssheet/SettingsDivider.h"
#include "settingssheet/SettingsFormats.h"
#include "settingssheet/SettingsGroupCard.h"
#include "settingssheet/SettingsRow.h"
#include "settingssheet/SettingsSheetEnvironment.h"
#include "settingssheet/SignOutButton.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

// The session and sign-out pointers are stored without ownership and used on later refreshes, so a
// non-null one must outlive this widget.
AccountSection::AccountSection(CloudSession* session, AccountSignOut* signOut, std::function<void(const QUrl&)> openURL,
                               QWidget* parent)
    : QWidget(parent), m_session(session), m_signOut(signOut), m_openURL(std::move(openURL))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* card = new SettingsGroupCard;

    auto* nameTrailing = new QWidget;
    auto* nameLayout = new QHBoxLayout(nameTrailing);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(8);
    // Created empty, like the other value labels; refresh() fills them in before the constructor
    // returns.
    m_name = ThemeLabel::plain(QString(), T::Typography::body(13), T::ink2());
    m_name->setObjectName(QStringLiteral("accountName"));
    nameLayout->addWidget(m_name);
    // A symbol without text, so the button uses its larger symbol size.
    auto* nameLink =
        new AccountLinkButton(QString(), QStringLiteral("arrow.up.right.square"), font(), T::muted(), false);
    nameLink->setObjectName(QStringLiteral("accountNameLink"));
    connect(nameLink, &QAbstractButton::clicked, this, &AccountSection::openAccountPage);
    nameLayout->addWidget(nameLink);
    card->addChild(new SettingsRow(QStringLiteral("Имя"), QStringLiteral("Изменить можно в личном кабинете на сайте."),
                                   nameTrailing));
    card->addChild(new SettingsDivider);

    m_email = ThemeLabel::plain(QString(), T::Typography::body(13), T::ink2());
    m_email->setObjectName(QStringLiteral("accountEmail"));
    card->addChild(new SettingsRow(QStringLiteral("Email"), std::nullopt, m_email));
    card->addChild(new SettingsDivider);

    auto* passwordLink = new AccountLinkButton(QStringLiteral("Сменить"), QStringLiteral("arrow.up.right"),
                                               T::Typography::body(12.5, QFont::Medium), T::terracottaDeep(), false);
    passwordLink->setObjectName(QStringLiteral("passwordLink"));
    connect(passwordLink, &QAbstractButton::clicked, this, &AccountSection::openAccountPage);
    card->addChild(
        new SettingsRow(QStringLiteral("Пароль"), QStringLiteral("Сменить пароль можно на сайте."), passwordLink));
    card->addChild(new SettingsDivider);

    m_plan = ThemeLabel::plain(QString(), T::Typography::body(13, QFont::Medium), T::terracottaDeep());
    m_plan->setObjectName(QStringLiteral("accountPlan"));
    card->addChild(new SettingsRow(QStringLiteral("Тариф"), std::nullopt, m_plan));
    card->addChild(new SettingsDivider);

    m_usage = ThemeLabel::plain(QString(), T::Typography::mono(12.5, QFont::Medium), T::warm());
    m_usage->setObjectName(QStringLiteral("accountUsage"));
    card->addChild(new SettingsRow(QStringLiteral("Использовано в этом периоде"), std::nullopt, m_usage));
    column->addWidget(card);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto* manage = new AccountLinkButton(QStringLiteral("Управлять тарифом"), QStringLiteral("arrow.up.right"),
                                         T::Typography::body(12.5, QFont::Medium), T::ink2(), true);
    manage->setObjectName(QStringLiteral("managePlanButton"));
    connect(manage, &QAbstractButton::clicked, this, &AccountSection::openAccountPage);
    actions->addWidget(manage);
    // The stretch takes the spare width and pushes sign-out to the right edge.
    actions->addStretch(1);
    m_signOutButton = new SignOutButton;
    m_signOutButton->setObjectName(QStringLiteral("signOutButton"));
    connect(m_signOutButton, &QAbstractButton::clicked, this, &AccountSection::requestSignOut);
    actions->addWidget(m_signOutButton);
    // The row's buttons have no parent until this call, which hands them to the section along with
    // the layout.
    column->addLayout(actions);
    // Keeps the content at the top when the section is given more height than it needs.
    column->addStretch(1);

    // With this section as receiver, the connection ends by itself when the section is destroyed.
    if (m_session)
        connect(m_session, &CloudSession::stateChanged, this, &AccountSection::refresh);
    if (m_signOut)
        connect(m_signOut, &AccountSignOut::runningChanged, this, &AccountSection::refresh);
    // The signals report later changes only, so the state at construction has to be read here. The
    // labels and the button must exist by now, since refresh() uses them unchecked.
    refresh();
}

// Safe to repeat at any time after construction: it sets each value outright and depends on
// nothing from the previous run.
void AccountSection::refresh()
{
    const std::optional<QString> name = m_session ? m_session->userDisplayName() : std::nullopt;
    // The placeholder stands in for a missing name only; a name that is present but empty is shown
    // as it is.
    m_name->setText(name.value_or(QStringLiteral("не указано")));
    // A session can exist without a user, so both are checked before the e-mail is read.
    const bool hasUser = m_session && m_session->user();
    m_email->setText(hasUser ? m_session->user()->email : QStringLiteral("—"));
    // Without a session the card shows the FREE plan with 0 of 10 minutes used. The plan name
    // still goes through the same formatting as a real one.
    const QString plan = m_session ? m_session->planName() : QStringLiteral("FREE");
    m_plan->setText(SettingsFormats::humanPlan(plan));
    const double used = m_session ? m_session->usedMinutes() : 0;
    const int limit = m_session ? m_session->monthlyAudioMinutes() : 10;
    m_usage->setText(SettingsFormats::usageText(used, limit));

    // Having a session object is not enough; its state must be signedIn for sign-out to be
    // offered.
    const bool signedIn = m_session && m_session->authState() == CloudSession::AuthState::signedIn;
    const bool busy = m_signOut && m_signOut->isRunning();
    m_signOutButton->setBusy(busy);
    m_signOutButton->setDimmed(!signedIn);
    // While signed in and signing out, the button is busy and disabled but not dimmed. When not
    // signed in it is dimmed and disabled, whether or not a sign-out runs.
    m_signOutButton->setEnabled(signedIn && !busy);
}

void AccountSection::requestSignOut()
{
    // Checks the running state itself instead of relying on the disabled button, so a second
    // request cannot start another sign-out over the first.
    if (!m_signOut || m_signOut->isRunning())
        return;
    m_signOut->start();
}

void AccountSection::openAccountPage()
{
    // The opener is supplied by the creator and may be empty; calling an empty std::function would
    // throw, so the click then does nothing.
    if (m_openURL)
        m_openURL(ProductSite::accountPage());
}
