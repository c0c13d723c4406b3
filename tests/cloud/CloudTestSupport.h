#pragma once

#include "cloud/CloudResult.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace CloudTestSupport {

// Starts an asynchronous cloud operation and spins the event loop until its completion
// ran. Also checks that the completion did not run inside the call itself.
template <typename T, typename Start> CloudResult<T> await(Start start, int timeoutMs = 10000)
{
    auto result = std::make_shared<std::optional<CloudResult<T>>>();
    start([result](CloudResult<T> r) { result->emplace(std::move(r)); });
    EXPECT_FALSE(result->has_value()) << "the completion ran inside the call";
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs)) {
        ADD_FAILURE() << "the operation did not complete";
        return CloudAPIError::transport(QStringLiteral("test: no completion"));
    }
    return std::move(**result);
}

// For completions without a result.
template <typename Start> bool awaitDone(Start start, int timeoutMs = 10000)
{
    auto done = std::make_shared<bool>(false);
    start([done] { *done = true; });
    EXPECT_FALSE(*done) << "the completion ran inside the call";
    const bool finished = QTest::qWaitFor([&] { return *done; }, timeoutMs);
    EXPECT_TRUE(finished) << "the operation did not complete";
    return finished;
}

inline const CloudAPIError* cloudError(const CloudFailure& failure)
{
    const CloudAPIError* error = failure.as<CloudAPIError>();
    EXPECT_TRUE(error) << "not a CloudAPIError: " << failure.localizedDescription().toStdString();
    return error;
}

// A loopback port with nothing listening on it.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace CloudTestSupport
