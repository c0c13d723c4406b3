/*
 * Lets a test use SecretStore's asynchronous writes and removals as if they were blocking calls
 * that return a Status. The wrappers hand settled() a lambda that starts the operation with the
 * completion it is given, and settled() then waits for that completion.
 */
#pragma once

#include "platform/SecretStore.h"
#include "support/EventLoopWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Waits on the main loop for the outcome of a write or removal; checks that it came later,
// on this thread, once.
struct Outcome {
    int calls = 0;
    Status status;
    bool onCaller = true;
};

template <typename Start> inline Status settled(Start start, int timeoutMs = 20000)
{
    // Shared with the completion, so one that arrives after the timeout still writes to live
    // memory.
    auto outcome = std::make_shared<Outcome>();
    QThread* caller = QThread::currentThread();
    start([outcome, caller](const Status& status) {
        ++outcome->calls;
        outcome->status = status;
        // Once false it stays false, so a later call on the right thread can't hide an earlier one
        // on the wrong thread.
        outcome->onCaller = outcome->onCaller && QThread::currentThread() == caller;
    });
    EXPECT_EQ(outcome->calls, 0) << "the outcome came inside the call";
    EXPECT_TRUE(waitFor([&] { return outcome->calls > 0; }, timeoutMs)) << "no outcome";
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onCaller) << "the outcome came on another thread";
    // After a timeout the status was never set, so a failure is returned instead.
    return outcome->calls ? outcome->status : Status::failure(QStringLiteral("no outcome"));
}

inline Status writeNow(SecretStore& store, const QString& service, const QString& account, const QByteArray& data)
{
    return settled([&](SecretStore::Completion done) { store.write(service, account, data, std::move(done)); });
}

inline Status writeTextNow(SecretStore& store, const QString& service, const QString& account, const QString& text)
{
    return writeNow(store, service, account, text.toUtf8());
}

inline Status removeNow(SecretStore& store, const QString& service, const QString& account)
{
    return settled([&](SecretStore::Completion done) { store.remove(service, account, std::move(done)); });
}
