#include "settingssheet/AccountSignOut.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudSession.h"
#include "platform/Scheduler.h"
#include "platform/TimerScheduler.h"

#include <QCoreApplication>
#include <QPointer>

AccountSignOut::AccountSignOut(CloudSession& session, Scheduler& scheduler, std::function<void()> showSetup,
                               QObject* parent)
    : QObject(parent), m_session(session), m_scheduler(scheduler), m_showSetup(std::move(showSetup))
{
}

AccountSignOut::~AccountSignOut() = default;

namespace {

// Looked up when the sign-out ends, not when the instance is made: the instance outlives
// the delegate that was there when the sheet first opened.
struct ApplicationShowSetup {
    QPointer<QObject> owner;
    std::function<void()> run;
};

ApplicationShowSetup& applicationShowSetup()
{
    static ApplicationShowSetup hook;
    return hook;
}

} // namespace

void AccountSignOut::setApplicationShowSetup(QObject* owner, std::function<void()> showSetup)
{
    applicationShowSetup() = {owner, std::move(showSetup)};
}

void AccountSignOut::clearApplicationShowSetup(QObject* owner)
{
    if (applicationShowSetup().owner == owner)
        applicationShowSetup() = {};
}

AccountSignOut& AccountSignOut::shared()
{
    static QPointer<AccountSignOut> instance;
    if (!instance) {
        instance = new AccountSignOut(CloudSession::shared(), TimerScheduler::shared(), [] {
            const ApplicationShowSetup& hook = applicationShowSetup();
            if (hook.owner && hook.run)
                hook.run();
        });
        instance->setParent(QCoreApplication::instance());
    }
    return *instance;
}

bool AccountSignOut::start()
{
    if (m_running)
        return false;
    m_running = true;
    const quint64 serial = ++m_serial;
    // The token belongs to this object, so it outlives the request it may abort.
    m_cancellation = new CancellationToken(this);
    Q_EMIT runningChanged(true);

    QPointer<AccountSignOut> self(this);
    m_session.logout(
        [self, serial] {
            if (self)
                self->finish(serial);
        },
        m_cancellation);
    m_scheduler.schedule(requestTimeLimit, this, [this, serial] {
        // The service is too slow: abort the request. The client clears the tokens on
        // the abort as on any answer, and its completion ends the sign-out.
        if (m_running && serial == m_serial && m_cancellation)
            m_cancellation->cancel();
    });
    return true;
}

void AccountSignOut::finish(quint64 serial)
{
    if (!m_running || serial != m_serial)
        return;
    m_running = false;
    if (m_cancellation) {
        // Possibly inside its own signal: delete it later.
        m_cancellation->deleteLater();
        m_cancellation = nullptr;
    }
    Q_EMIT runningChanged(false);
    if (m_showSetup)
        m_showSetup();
}
