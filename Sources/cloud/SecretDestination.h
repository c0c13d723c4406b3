#pragma once

#include <QUrl>

// Addresses allowed to receive a secret (a token, a password, a provider key): https,
// or http to this computer only (localhost, 127.0.0.0/8, ::1).
namespace SecretDestination {

bool isAllowed(const QUrl& url);
// Scheme and host only, for log lines: never the user-info part of an address.
QString describe(const QUrl& url);

} // namespace SecretDestination
