/*
 * Holds the sign-in state, the profile, the plan, the usage and the last error, and updates them
 * from the answers of CloudAPI. An operation calls the client; the client's callback changes the
 * fields through the setters and then runs the caller's completion, which therefore sees the new
 * state. Registration, or a login that needs verification, leaves a pending address that
 * verifyEmail() depends on. Login and verification take the profile from their answer and queue a
 * refresh for the usage. The shared session must be configured before its first use.
 */
#include "cloud/CloudSession.h"

#include "cloud/CloudAPI.h"
#include "cloud/PlanLimits.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of statics in other source files.
std::unique_ptr<CloudSession>& sharedSlot()
{
    static std::unique_ptr<CloudSession> slot;
    return slot;
}

} // namespace

CloudSession::CloudSession(CloudAPI& api, QObject* parent) : QObject(parent), m_api(api)
{
    // The cast gives null when no QGuiApplication exists at this moment; the session then works
    // without refreshing on activation.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshProfileSoon();
        });
    }
}

CloudSession::~CloudSession() = default;

// The reference is valid until configureShared() replaces the session or the application's
// teardown empties the slot, so it should not be kept for long.
CloudSession& CloudSession::shared()
{
    if (!sharedSlot())
        qFatal("CloudSession::shared() used before CloudSession::configureShared()");
    return *sharedSlot();
}

void CloudSession::configureShared(std::unique_ptr<CloudSession> session)
{
    static bool cleanupRegistered = false;
    sharedSlot() = std::move(session);
    if (!cleanupRegistered) {
        // Post routines run while QCoreApplication is being destroyed, so the session goes then
        // and not among the static destructors after main(). The flag keeps the routine from being
        // registered again when the session is replaced.
        qAddPostRoutine([] { sharedSlot().reset(); });
        cleanupRegistered = true;
    }
}

bool CloudSession::hasShared()
{
    return sharedSlot() != nullptr;
}

void CloudSession::later(std::function<void()> work)
{
    // With `this` as the context object, the work is dropped if the session is destroyed before
    // the timer fires. The zero delay moves it to the event loop, so it does not run inside the
    // caller.
    QTimer::singleShot(0, this, std::move(work));
}

void CloudSession::refreshProfileSoon()
{
    later([this] { refreshProfile(); });
}

// --- properties

void CloudSession::setAuthState(AuthState state)
{
    // Who is signed in is not logged, only that someone is.
    if (state != m_authState)
        qCDebug(lcApp, "Cloud session: %s", QMetaEnum::fromType<AuthState>().valueToKey(int(state)));
    // Being signed in ends what an earlier sign-out or failed launch left behind. Both are reset
    // before the state is assigned, so they are already gone when the new state is visible.
    if (state == AuthState::signedIn) {
        m_signOutKeyringNote.reset();
        m_restoreFailedOffline = false;
    }
    assign(m_authState, state, &CloudSession::authStateChanged);
}

void CloudSession::setUser(const std::optional<UserProfile>& user)
{
    assign(m_user, user, &CloudSession::userChanged);
}

void CloudSession::setSubscription(const std::optional<SubscriptionInfo>& subscription)
{
    assign(m_subscription, subscription, &CloudSession::subscriptionChanged);
}

void CloudSession::setUsage(const std::optional<UsageInfo>& usage)
{
    assign(m_usage, usage, &CloudSession::usageChanged);
}

void CloudSession::setLastError(const std::optional<QString>& error)
{
    assign(m_lastError, error, &CloudSession::lastErrorChanged);
}

void CloudSession::setPendingVerificationEmail(const std::optional<QString>& email)
{
    assign(m_pendingVerificationEmail, email, &CloudSession::pendingVerificationEmailChanged);
}

// Drops the three together, so no plan or usage outlives its account. Afterwards planName() gives
// FREE and usedMinutes() gives 0.
void CloudSession::clearProfile()
{
    setUser(std::nullopt);
    setSubscription(std::nullopt);
    setUsage(std::nullopt);
}

// --- display values

QString CloudSession::planName() const
{
    return m_subscription ? m_subscription->plan : QStringLiteral("FREE");
}

double CloudSession::usedMinutes() const
{
    // Two gaps count as 0.0: no usage loaded yet, and usage without a minutes figure.
    return m_usage ? m_usage->audioMinutesUsed.value_or(0.0) : 0.0;
}

int CloudSession::monthlyAudioMinutes() const
{
    // The limit follows the plan name, so with no subscription loaded it is the one for FREE.
    return PlanLimits::monthlyAudioMinutes(planName());
}

qint64 CloudSession::monthlyDictationCount() const
{
    return m_usage ? m_usage->dictationsThisMonth : 0;
}

std::optional<QDateTime> CloudSession::periodEnd() const
{
    if (!m_usage)
        return std::nullopt;
    // The month's start stands in when the usage has no period end, so callers cannot assume that
    // the date lies ahead.
    return m_usage->periodEnd ? m_usage->periodEnd : m_usage->monthStart;
}

std::optional<QString> CloudSession::userDisplayName() const
{
    if (!m_user || !m_user->name)
        return std::nullopt;
    const QString trimmed = m_user->name->trimmed();
    // A name of blanks counts as none: "  abc " gives "abc", while "   " gives nullopt.
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// --- operations

void CloudSession::bootstrap(std::function<void()> completion)
{
    // A sign-out the keyring refused last time: those tokens stay ignored and go now if they can.
    m_api.tokens().retryPendingRemoval();
    m_restoreFailedOffline = false;
    // Without stored tokens no request is sent. The completion still runs later, as it does after
    // a request, so callers see one order of events.
    if (!m_api.tokens().isAuthenticated()) {
        setAuthState(AuthState::signedOut);
        later([completion = std::move(completion)] {
            if (completion)
                completion();
        });
        return;
    }
    // While this state lasts, refreshProfile() sends nothing, so an activation during launch does
    // not cause a second profile request.
    setAuthState(AuthState::bootstrapping);
    // The client is a separate object and may answer after the session is gone. The callback
    // checks `self` before it touches a member, and then the completion is not called either.
    QPointer<CloudSession> self(this);
    m_api.me([this, self, completion = std::move(completion)](CloudResult<MeResponse> result) {
        if (!self)
            return;
        if (result) {
            setUser(result.value().user);
            setSubscription(result.value().subscription);
            setUsage(result.value().usage);
            // Set last, so the profile is in place by the time the state says signedIn.
            setAuthState(AuthState::signedIn);
        } else {
            // Swallowed: the tokens stay (only the client drops refused ones), so an
            // unreachable service at launch is tried again, once the network comes.
            const URLLoadingError* transport = result.failure().as<URLLoadingError>();
            // True only for an unreachable service with the tokens still stored. An HTTP 500, for
            // example, arrives as a CloudAPIError, so `transport` is null and the flag stays
            // false.
            m_restoreFailedOffline = transport && transport->isOutOfReach() && m_api.tokens().isAuthenticated();
            clearProfile();
            setAuthState(AuthState::signedOut);
        }
        if (completion)
            completion();
    });
}

void CloudSession::refreshProfile(std::function<void()> completion)
{
    if (m_authState != AuthState::signedIn) {
        later([completion = std::move(completion)] {
            if (completion)
                completion();
        });
        return;
    }
    QPointer<CloudSession> self(this);
    m_api.me([this, self, completion = std::move(completion)](CloudResult<MeResponse> result) {
        if (!self)
            return;
        if (result) {
            setUser(result.value().user);
            setSubscription(result.value().subscription);
            setUsage(result.value().usage);
        } else if (result.failure().isNotAuthenticated()) {
            // Only the loss of a usable session signs the user out here. After any other failure,
            // such as a time-out, the last known profile and the signed-in state stay, unlike in
            // bootstrap().
            clearProfile();
            setAuthState(AuthState::signedOut);
        }
        if (completion)
            completion();
    });
}

void CloudSession::registerAccount(const QString& email, const QString& password, CloudCompletion<void> completion)
{
    QPointer<CloudSession> self(this);
    m_api.registerAccount(email, password,
                          [this, self, completion = std::move(completion)](CloudResult<RegisterResult> result) {
                              if (!self)
                                  return;
                              if (!result) {
                                  setLastError(result.failure().localizedDescription());
                                  completion(result.failure());
                                  return;
                              }
                              // The address as the service wrote it back, not as typed.
                              setPendingVerificationEmail(result.value().email);
                              setLastError(std::nullopt);
                              completion(CloudResult<void>::success());
                          });
}

void CloudSession::verifyEmail(const QString& code, CloudCompletion<void> completion)
{
    // The code is checked for the address left by registerAccount() or login(). Without one there
    // is nothing to send, and the completion fails later, not inside the call.
    if (!m_pendingVerificationEmail) {
        later([completion = std::move(completion)] { completion(CloudAPIError::notAuthenticated()); });
        return;
    }
    QPointer<CloudSession> self(this);
    m_api.verifyEmail(*m_pendingVerificationEmail, code,
                      [this, self, completion = std::move(completion)](CloudResult<AuthResult> result) {
                          if (!self)
                              return;
                          if (!result) {
                              // Changes nothing for other failures: after a wrong code the pending
                              // address stays, so the user can try again.
                              endUnstoredSignIn(result.failure());
                              setLastError(result.failure().localizedDescription());
                              completion(result.failure());
                              return;
                          }
                          setUser(result.value().user);
                          setSubscription(result.value().subscription);
                          // Only the user and the subscription are taken from this answer.
                          // Clearing the usage keeps older figures from being shown until the
                          // refresh brings new ones.
                          setUsage(std::nullopt);
                          setPendingVerificationEmail(std::nullopt);
                          setAuthState(AuthState::signedIn);
                          setLastError(std::nullopt);
                          // Has to follow the change to signedIn, because refreshProfile() skips
                          // its request in any other state.
                          refreshProfileSoon();
                          completion(CloudResult<void>::success());
                      });
}

void CloudSession::resendVerificationCode(CloudCompletion<void> completion)
{
    if (!m_pendingVerificationEmail) {
        later([completion = std::move(completion)] { completion(CloudAPIError::notAuthenticated()); });
        return;
    }
    QPointer<CloudSession> self(this);
    // The result goes straight to the caller; neither the last error nor the pending address
    // changes.
    m_api.resendVerificationCode(*m_pendingVerificationEmail,
                                 [self, completion = std::move(completion)](CloudResult<void> result) {
                                     if (self)
                                         completion(std::move(result));
                                 });
}

void CloudSession::cancelPendingVerification()
{
    // Until a registration or login sets a new address, verifyEmail() and resendVerificationCode()
    // fail without a request.
    setPendingVerificationEmail(std::nullopt);
}

void CloudSession::login(const QString& email, const QString& password, CloudCompletion<void> completion)
{
    QPointer<CloudSession> self(this);
    m_api.login(email, password, [this, self, completion = std::move(completion)](CloudResult<AuthResult> result) {
        if (!self)
            return;
        if (result) {
            setUser(result.value().user);
            setSubscription(result.value().subscription);
            setUsage(std::nullopt);
            setAuthState(AuthState::signedIn);
            setLastError(std::nullopt);
            refreshProfileSoon();
            completion(CloudResult<void>::success());
            return;
        }
        const auto* error = result.failure().as<CloudAPIError>();
        // A pending verification is a next step and not an error to show: the address is kept for
        // verifyEmail() and the last error is cleared. The caller still receives the failure, so
        // it can ask for the code.
        if (error && error->kind() == CloudAPIError::Kind::needsVerification) {
            setPendingVerificationEmail(error->email());
            setLastError(std::nullopt);
            completion(CloudAPIError::needsVerification(error->email()));
            return;
        }
        endUnstoredSignIn(result.failure());
        setLastError(result.failure().localizedDescription());
        completion(result.failure());
    });
}

void CloudSession::endUnstoredSignIn(const CloudFailure& failure)
{
    const auto* error = failure.as<CloudAPIError>();
    if (!error || error->kind() != CloudAPIError::Kind::sessionNotStored)
        return;
    // The service said yes, but without stored tokens there is no session to be in.
    clearProfile();
    setAuthState(AuthState::signedOut);
}

void CloudSession::logout(std::function<void()> completion, CancellationToken* cancellation)
{
    QPointer<CloudSession> self(this);
    // The session keeps its state until the client has finished; only then do the profile and the
    // sign-in state change.
    m_api.logout(
        [this, self, completion = std::move(completion)](const Status& removed) {
            if (!self)
                return;
            m_restoreFailedOffline = false;
            clearProfile();
            setAuthState(AuthState::signedOut);
            // Signed out all the same; the user learns that the keyring still holds the
            // sign-in, which this application ignores from now on.
            m_signOutKeyringNote =
                removed
                    ? std::nullopt
                    : std::optional<QString>(QStringLiteral("Ты вышел из аккаунта, но связка ключей не дала "
                                                            "удалить данные входа: ") +
                                             removed.error() + QStringLiteral(". ЗербКорвел их больше не использует."));
            // Clears the last error when the removal worked. The note is also kept on its own,
            // because later operations overwrite the last error, while the note lasts until the
            // next sign-in or logout.
            setLastError(m_signOutKeyringNote);
            if (completion)
                completion();
        },
        cancellation);
}

// Signs out locally: unlike logout(), it sends no request through the client and has changed the
// state by the time it returns.
void CloudSession::markSignedOut()
{
    // Comes before the state change, so whatever reacts to signedOut finds the token store already
    // told to drop the session.
    m_api.tokens().clear();
    m_restoreFailedOffline = false;
    clearProfile();
    setAuthState(AuthState::signedOut);
}
