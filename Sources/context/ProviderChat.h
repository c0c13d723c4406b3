#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class CancellationToken;

// One chat-completions request to the OpenAI-compatible provider through the provider
// transport, for the small context requests that only need the answer's text.
namespace ProviderChat {

// POSTs `body` to `baseURL` + "/chat/completions" (joined as text) with the key as a
// bearer token and waits at most `timeoutSeconds`. Gives choices[0].message.content when
// the answer is HTTP 200 with that shape; none for anything else (an address that is not
// http(s), plain http to another computer, a key with a line break, a failure, another
// status or shape). Blocking: call it from a worker thread, never the main thread.
// A cancelled `cancellation` (may be null) aborts the request.
std::optional<QString> content(const QString& baseURL, const QString& apiKey, const QByteArray& body,
                               double timeoutSeconds, const CancellationToken* cancellation = nullptr);

// choices[0].message.content of a chat-completions answer body; none for any other shape.
// Pure; any thread.
std::optional<QString> answerContent(const QByteArray& body);

} // namespace ProviderChat
