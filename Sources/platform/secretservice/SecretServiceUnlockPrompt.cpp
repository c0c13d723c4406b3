/*
 * Asks the Secret Service over D-Bus to unlock the default collection, with at most one prompt of
 * its own outstanding. show() resolves the default alias, calls Unlock, subscribes to the returned
 * prompt's Completed signal and then starts the prompt. m_promptPath holds that prompt's path
 * until completed() or collectionUnlocked() leads to forget(), and a set path turns further calls
 * of show() away. A process-wide gate, kept under a mutex, can put show() off until it opens.
 */
#include "platform/secretservice/SecretServiceUnlockPrompt.h"

#include "platform/Logging.h"
#include "platform/PromptGate.h"
#include "platform/secretservice/UnlockPromptGate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMutex>

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
constexpr int busBoundMs = 2000;

// Guards the pointer in gateSlot(), not the gate behind it: the setter may run on another thread
// than show().
QMutex gateMutex;
std::shared_ptr<PromptGate>& gateSlot()
{
    // Never freed, so the slot is still valid for a thread that runs while the process's statics
    // are destroyed.
    static auto* gate = new std::shared_ptr<PromptGate>;
    return *gate;
}

std::shared_ptr<PromptGate> currentGate()
{
    // Returns a copy: the caller's share keeps the gate alive after the mutex is released, even if
    // setUnlockPromptGate() replaces it meanwhile.
    QMutexLocker lock(&gateMutex);
    return gateSlot();
}

} // namespace

void setUnlockPromptGate(std::shared_ptr<PromptGate> gate)
{
    QMutexLocker lock(&gateMutex);
    gateSlot() = std::move(gate);
}

SecretServiceUnlockPrompt& SecretServiceUnlockPrompt::onStoreThread()
{
    // Lives until the process ends, with the stores' thread.
    static auto* prompt = new SecretServiceUnlockPrompt;
    return *prompt;
}

bool SecretServiceUnlockPrompt::defaultCollectionLocked()
{
    // No bus, an error, a time-out and an empty reply all give false; only a Locked property that
    // reads true gives true.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(secretsService, secretsPath + QStringLiteral("/aliases/default"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call, QDBus::Block, busBoundMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void SecretServiceUnlockPrompt::show()
{
    // The second condition means a callback is already registered with the gate, so repeated calls
    // do not pile up callbacks.
    if (!m_promptPath.isEmpty() || m_waitingForGate)
        return;
    if (const std::shared_ptr<PromptGate> gate = currentGate(); gate && !gate->isOpen()) {
        m_waitingForGate = true;
        qCInfo(lcPlatform, "Secret store: the keyring's unlock prompt waits until the paste is sent");
        gate->whenOpen(this, [this] {
            // Cleared before show() runs again, or that call would return at its first check. It
            // asks for the current gate afresh, so one closed again in between means another wait.
            m_waitingForGate = false;
            show();
        });
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias = QDBusMessage::createMethodCall(
        secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    // This call and Unlock below each block for up to 2 s, so show() can hold the thread for about
    // 4 s. A failure of either leaves m_promptPath empty, and a later show() may try again.
    const QDBusMessage collection = bus.call(alias, QDBus::Block, busBoundMs);
    if (collection.type() != QDBusMessage::ReplyMessage || collection.arguments().isEmpty())
        return;
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(
        QList<QDBusObjectPath>{qvariant_cast<QDBusObjectPath>(collection.arguments().first())});
    const QDBusMessage asked = bus.call(unlock, QDBus::Block, busBoundMs);
    if (asked.type() != QDBusMessage::ReplyMessage || asked.arguments().size() < 2) {
        qCWarning(lcPlatform, "Secret store: the keyring refused to ask for its unlock: %s",
                  qPrintable(asked.errorMessage()));
        return;
    }
    // Unlock answers with the objects it unlocked at once and then the prompt's path; "/" is
    // D-Bus's way to say there is no object.
    const QString path = qvariant_cast<QDBusObjectPath>(asked.arguments().at(1)).path();
    if (path.isEmpty() || path == QLatin1String("/"))
        return; // unlocked meanwhile, no prompt needed
    // Path and subscription come before the Prompt call: a Completed that arrived before the
    // subscription would be lost, and the path left set would block later prompts.
    m_promptPath = path;
    bus.connect(secretsService, path, promptInterface, QStringLiteral("Completed"), this,
                SLOT(completed(bool, QDBusVariant)));
    QDBusMessage prompt =
        QDBusMessage::createMethodCall(secretsService, path, promptInterface, QStringLiteral("Prompt"));
    prompt << QString(); // no parent window
    // Returns at once; the answer comes as Completed, whenever the user gives it.
    bus.asyncCall(prompt, busBoundMs);
    qCInfo(lcPlatform, "Secret store: the keyring is locked; its unlock prompt is shown");
}

void SecretServiceUnlockPrompt::collectionUnlocked()
{
    // The prompt is left to its own end: GNOME Keyring 42 ends itself when a prompt on
    // screen is dismissed through the bus.
    forget();
}

void SecretServiceUnlockPrompt::completed(bool dismissed, const QDBusVariant&)
{
    // A dismissed prompt may be shown again by a later job; an answered one unlocked.
    if (dismissed)
        qCInfo(lcPlatform, "Secret store: the unlock prompt was dismissed");
    forget();
}

void SecretServiceUnlockPrompt::forget()
{
    if (m_promptPath.isEmpty())
        return;
    // The subscription is undone with the same path it was made with, so the path is cleared only
    // afterwards. A late Completed of this prompt then no longer reaches completed(), where it
    // could clear a newer prompt's path.
    QDBusConnection::sessionBus().disconnect(secretsService, m_promptPath, promptInterface, QStringLiteral("Completed"),
                                             this, SLOT(completed(bool, QDBusVariant)));
    m_promptPath.clear();
}
