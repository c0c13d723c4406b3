#pragma once

#include "cloud/CloudResult.h"
#include "cloud/SubscriptionInfo.h"
#include "cloud/UsageInfo.h"
#include "cloud/UserProfile.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class CloudAPI;

// The sign-in to the cloud service as observable state: whether the user is signed in,
// the profile, plan and usage last reported, the address waiting for its e-mail code
// and the text of the last failed sign-in step. The tokens stay in the CloudAPI's
// TokenStore; this object only asks whether they exist.
//
// Main thread only. Every change is announced after it is stored, by the property's
// own signal and then stateChanged(). Operations are asynchronous; their completions
// run on the main thread, never inside the call, and not at all once the session is
// destroyed. While signed in, the application becoming active reloads the profile.
class CloudSession : public QObject {
    Q_OBJECT
public:
    enum class AuthState { unknown, bootstrapping, signedOut, signedIn };
    Q_ENUM(AuthState)

    explicit CloudSession(CloudAPI& api, QObject* parent = nullptr);
    ~CloudSession() override;

    // The process-wide session. Start-up hands it in once, after CloudAPI::configureShared():
    //   CloudSession::configureShared(std::make_unique<CloudSession>(CloudAPI::shared()));
    // Using it unconfigured is a programming error and aborts.
    static CloudSession& shared();
    static void configureShared(std::unique_ptr<CloudSession> session);
    static bool hasShared();

    AuthState authState() const { return m_authState; }
    const std::optional<UserProfile>& user() const { return m_user; }
    const std::optional<SubscriptionInfo>& subscription() const { return m_subscription; }
    const std::optional<UsageInfo>& usage() const { return m_usage; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    // What the last sign-out left to say: the keyring kept its tokens. Gone at the next
    // sign-in. Unlike lastError, never a failure of an earlier sign-in form.
    const std::optional<QString>& signOutKeyringNote() const { return m_signOutKeyringNote; }
    const std::optional<QString>& pendingVerificationEmail() const { return m_pendingVerificationEmail; }

    // Display values, computed from the properties above on every read.
    QString planName() const;
    double usedMinutes() const;
    int monthlyAudioMinutes() const;
    qint64 monthlyDictationCount() const;
    std::optional<QDateTime> periodEnd() const;
    std::optional<QString> userDisplayName() const;

    // Restores the sign-in at launch: signedOut at once without stored tokens, else
    // bootstrapping until the profile answers (signedIn) or fails in any way (signedOut,
    // tokens kept). Never fails; `completion` runs once authState is signedIn or signedOut.
    void bootstrap(std::function<void()> completion = {});
    // The last bootstrap found a stored sign-in but could not reach the service (offline
    // at the start): the tokens stay and a later bootstrap may restore it. Cleared by the
    // next bootstrap, a sign-in and a sign-out.
    bool restoreFailedOffline() const { return m_restoreFailedOffline; }
    // Reloads profile, subscription and usage while signedIn; a refused session signs
    // out, any other failure changes nothing. Never fails.
    void refreshProfile(std::function<void()> completion = {});
    // ("register" is a C++ keyword.)
    void registerAccount(const QString& email, const QString& password, CloudCompletion<void> completion);
    // With the code the user typed, for the pending address.
    void verifyEmail(const QString& code, CloudCompletion<void> completion);
    void resendVerificationCode(CloudCompletion<void> completion);
    void cancelPendingVerification();
    // An unverified account fails with CloudAPIError::needsVerification and leaves its
    // address pending, so the caller can move to the code step. A sign-in whose tokens the
    // store refused fails (CloudAPIError::sessionNotStored) and stays signed out.
    void login(const QString& email, const QString& password, CloudCompletion<void> completion);
    // Ends the session on the service when possible and forgets it here. Never fails; a
    // cancelled `cancellation` stops waiting for the service (see CloudAPI::logout). When
    // the token store refused to remove the session, lastError says so.
    void logout(std::function<void()> completion = {}, CancellationToken* cancellation = nullptr);
    void markSignedOut();

signals:
    void authStateChanged();
    void userChanged();
    void subscriptionChanged();
    void usageChanged();
    void lastErrorChanged();
    void pendingVerificationEmailChanged();
    // After any of the above.
    void stateChanged();

private:
    // Stores a changed value, then announces it and the coarse state change.
    template <typename T> void assign(T& field, const T& value, void (CloudSession::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
        Q_EMIT stateChanged();
    }

    void setAuthState(AuthState state);
    void setUser(const std::optional<UserProfile>& user);
    void setSubscription(const std::optional<SubscriptionInfo>& subscription);
    void setUsage(const std::optional<UsageInfo>& usage);
    void setLastError(const std::optional<QString>& error);
    void setPendingVerificationEmail(const std::optional<QString>& email);
    void clearProfile();
    // A sign-in the token store refused ends signed out.
    void endUnstoredSignIn(const CloudFailure& failure);
    void refreshProfileSoon();
    void later(std::function<void()> work);

    CloudAPI& m_api;
    AuthState m_authState = AuthState::unknown;
    std::optional<UserProfile> m_user;
    std::optional<SubscriptionInfo> m_subscription;
    std::optional<UsageInfo> m_usage;
    std::optional<QString> m_lastError;
    std::optional<QString> m_signOutKeyringNote;
    std::optional<QString> m_pendingVerificationEmail;
    bool m_restoreFailedOffline = false;
};
