#include "platform/secretservice/SecretServiceUnlockWatcher.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

} // namespace

SecretServiceUnlockWatcher::SecretServiceUnlockWatcher(QObject* parent) : QObject(parent) {}

SecretServiceUnlockWatcher::~SecretServiceUnlockWatcher()
{
    stop();
}

void SecretServiceUnlockWatcher::watch()
{
    if (m_watching)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_watching = true;
    // An unlock changes the collection's Locked property; the keyring says so both ways.
    bus.connect(secretsService, QStringLiteral("/org/freedesktop/secrets"), serviceInterface,
                QStringLiteral("CollectionChanged"), this, SLOT(somethingChanged()));
    bus.connect(secretsService, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(somethingChanged()));
    // GNOME Keyring answers an unlock prompt with "dismissed" and sends no change signal
    // when an older prompt was still open, though the password typed did unlock: after
    // any prompt's answer the collection is asked again.
    bus.connect(secretsService, QString(), promptInterface, QStringLiteral("Completed"), this,
                SLOT(somethingChanged()));
    somethingChanged();
}

void SecretServiceUnlockWatcher::stop()
{
    if (!m_watching)
        return;
    m_watching = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(secretsService, QStringLiteral("/org/freedesktop/secrets"), serviceInterface,
                   QStringLiteral("CollectionChanged"), this, SLOT(somethingChanged()));
    bus.disconnect(secretsService, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                   SLOT(somethingChanged()));
    bus.disconnect(secretsService, QString(), promptInterface, QStringLiteral("Completed"), this,
                   SLOT(somethingChanged()));
}

void SecretServiceUnlockWatcher::somethingChanged()
{
    if (!m_watching)
        return;
    // One question at a time; a change during it asks again afterwards.
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                       propertiesInterface, QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusVariant> reply = *answered;
        // No collection yet, or no keyring: stays watching.
        const bool isUnlocked = reply.isValid() && !reply.value().variant().toBool();
        if (isUnlocked && m_watching) {
            stop();
            qCInfo(lcPlatform, "Secret store: the keyring is unlocked");
            Q_EMIT unlocked();
            return;
        }
        if (std::exchange(m_askAgain, false))
            somethingChanged();
    });
}
