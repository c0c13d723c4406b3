/*
 * Reads the tokens, the user and, where present, the subscription from an answer's JSON object;
 * the first three are required fields.
 */
#include "cloud/AuthResult.h"

#include "cloud/JsonReader.h"

AuthResult AuthResult::decode(const JsonReader& reader)
{
    reader.requireObject();
    AuthResult r;
    r.accessToken = reader.requiredString("accessToken");
    r.refreshToken = reader.requiredString("refreshToken");
    r.user = reader.requiredRecord<UserProfile>("user");
    r.subscription = reader.optionalRecord<SubscriptionInfo>("subscription");
    return r;
}
