/*
 * Builds the record from nested ones: only the user must be present, but a malformed subscription
 * or usage fails everything.
 */
#include "cloud/MeResponse.h"

#include "cloud/JsonReader.h"

MeResponse MeResponse::decode(const JsonReader& reader)
{
    reader.requireObject();
    MeResponse r;
    r.user = reader.requiredRecord<UserProfile>("user");
    r.subscription = reader.optionalRecord<SubscriptionInfo>("subscription");
    r.usage = reader.optionalRecord<UsageInfo>("usage");
    return r;
}
