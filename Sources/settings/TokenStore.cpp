/*
 * Keeps the four items of a sign-in in the secret store and a separate mark that overrules them
 * once sign-out was asked for. Reads pass through lookup(), which checks the mark before touching
 * the store; writes and removals are asynchronous and report through completions. saveSession()
 * and removeAll() start several operations and use joined() to turn their answers into one.
 * clear() must set the mark before it starts removing, and the mark falls when all removals
 * succeed or a full session is saved.
 */
#include "settings/TokenStore.h"

#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QPointer>

const QString TokenStore::service = QStringLiteral("app.zerbkorvel.macos.cloud");
// The mark must survive under this name between runs, or a sign-out left unfinished by one run
// would be forgotten by the next.
const QString TokenStore::removalPendingKey = QStringLiteral("cloudSessionRemovalPending");

// The sign-out mark, shared by the copies of one store.
struct TokenStore::Mark {
    // Becomes null by itself when the preferences object is destroyed; the mark then falls back to
    // the flag below.
    QPointer<UserDefaults> defaults;
    bool pending = false;
};

namespace {

// Hands one outcome to `done` once `count` answers came: success when all succeeded,
// else the first refusal.
SecretStore::Completion joined(int count, SecretStore::Completion done)
{
    // One heap object shared by the copies of the returned callback, so they all count down the
    // same number.
    struct Join {
        int remaining;
        Status first;
        SecretStore::Completion done;
    };
    auto join = std::make_shared<Join>(Join{count, Status::success(), std::move(done)});
    // Expects exactly `count` answers; fewer would leave `done` uncalled. With four answers of
    // success, refusal A, success, refusal B, the fourth triggers `done` with A. The counter is
    // unguarded, which relies on completions arriving on one thread.
    return [join](const Status& status) {
        if (!status && join->first.ok())
            join->first = status;
        if (--join->remaining == 0 && join->done)
            join->done(join->first);
    };
}

} // namespace

TokenStore::TokenStore(SecretStore& secrets, UserDefaults* defaults)
    : m_secrets(&secrets), m_mark(std::make_shared<Mark>())
{
    m_mark->defaults = defaults;
}

// These names address items already stored; renaming one would lose sight of the old item for
// reading and for removal.
QString TokenStore::account(Key key)
{
    switch (key) {
    case Key::access:
        return QStringLiteral("access_token");
    case Key::refresh:
        return QStringLiteral("refresh_token");
    case Key::userId:
        return QStringLiteral("user_id");
    case Key::email:
        return QStringLiteral("user_email");
    }
    return {};
}

QStringList TokenStore::accounts()
{
    return {account(Key::access), account(Key::refresh), account(Key::userId), account(Key::email)};
}

bool TokenStore::removalPending() const
{
    if (m_mark->defaults)
        return m_mark->defaults->boolValue(removalPendingKey);
    return m_mark->pending;
}

void TokenStore::setRemovalPending(bool pending)
{
    // Kept even when preferences exist, so the mark set in this run still holds if they are
    // destroyed first.
    m_mark->pending = pending;
    if (!m_mark->defaults)
        return;
    if (pending)
        m_mark->defaults->setBool(removalPendingKey, true);
    else
        m_mark->defaults->remove(removalPendingKey);
}

// A marked store answers "absent", not "unavailable", so callers treat it as signed out. Only a
// failed read sets the second field.
TokenStore::Lookup TokenStore::lookup(Key key) const
{
    // Asked to be removed: whatever the store still holds is not a session any more.
    if (removalPending())
        return {};
    const SecretStore::ReadResult result = m_secrets->read(service, account(key));
    switch (result.status) {
    case SecretStore::ReadStatus::Found:
        return {SecretStore::decodeUtf8(result.data), false};
    case SecretStore::ReadStatus::NotFound:
        return {};
    case SecretStore::ReadStatus::Failed:
        break;
    }
    return {std::nullopt, true};
}

void TokenStore::write(Key key, const std::optional<QString>& value, SecretStore::Completion done)
{
    if (!value || value->isEmpty()) {
        remove(key, std::move(done));
        return;
    }
    const QString name = account(key);
    // Captures the account name and not this object, so the answer may arrive after the store is
    // gone.
    m_secrets->writeText(service, name, *value, [name, done = std::move(done)](const Status& status) {
        if (!status)
            qCWarning(lcPlatform) << "Token store: could not write" << name << "-" << status.error();
        if (done)
            done(status);
    });
}

void TokenStore::remove(Key key, SecretStore::Completion done)
{
    const QString name = account(key);
    m_secrets->remove(service, name, [name, done = std::move(done)](const Status& status) {
        if (!status)
            qCWarning(lcPlatform) << "Token store: could not remove" << name << "-" << status.error();
        if (done)
            done(status);
    });
}

// Goes through the plain getters, so a store that cannot answer also gives false here.
bool TokenStore::isAuthenticated() const
{
    const auto access = accessToken();
    if (!access || access->isEmpty())
        return false;
    const auto refresh = refreshToken();
    return refresh && !refresh->isEmpty();
}

void TokenStore::saveSession(const QString& accessToken, const std::optional<QString>& refreshToken,
                             const std::optional<QString>& userId, const std::optional<QString>& email,
                             SecretStore::Completion done)
{
    // Must equal the number of write() calls below. A given but empty value counts too, since its
    // removal also answers once. An access token with only a refresh token makes 2, which leaves a
    // pending mark in place.
    const int count = 1 + int(refreshToken.has_value()) + int(userId.has_value()) + int(email.has_value());
    // A whole new session replaces what an unfinished sign-out left (its caller clears
    // again when the store refuses it).
    if (count == 4 && removalPending())
        setRemovalPending(false);
    auto all = joined(count, std::move(done));
    write(Key::access, accessToken, all);
    if (refreshToken)
        write(Key::refresh, refreshToken, all);
    if (userId)
        write(Key::userId, userId, all);
    if (email)
        write(Key::email, email, all);
}

void TokenStore::removeAll(SecretStore::Completion done)
{
    // Holds a copy of this store, which shares the mark, so the mark can be lifted even if the
    // original is destroyed meanwhile. The secret store is held by plain pointer and must outlive
    // the operation. The mark is lifted before `done` runs, so the caller already sees the final
    // state.
    auto all = joined(4, [store = *this, done = std::move(done)](const Status& status) mutable {
        if (status)
            store.setRemovalPending(false);
        else
            qCWarning(lcPlatform, "Token store: the sign-in stays in the secret store; it is ignored until it "
                                  "can be removed");
        if (done)
            done(status);
    });
    remove(Key::access, all);
    remove(Key::refresh, all);
    remove(Key::userId, all);
    remove(Key::email, all);
}

void TokenStore::clear(SecretStore::Completion done)
{
    // Marked first, so a refused, slow or interrupted removal never counts as a session.
    setRemovalPending(true);
    removeAll(std::move(done));
}

void TokenStore::retryPendingRemoval()
{
    // The mark is already set, so the removals start directly; on another refusal it stays for the
    // next attempt.
    if (removalPending())
        removeAll({});
}
