/*
 * Requires plan and status but takes their text as it comes, without checking for known values;
 * the period dates and the cancellation flag may be absent.
 */
#include "cloud/SubscriptionInfo.h"

#include "cloud/JsonReader.h"

SubscriptionInfo SubscriptionInfo::decode(const JsonReader& reader)
{
    reader.requireObject();
    SubscriptionInfo s;
    s.plan = reader.requiredString("plan");
    s.status = reader.requiredString("status");
    s.currentPeriodStart = reader.optionalDate("currentPeriodStart");
    s.currentPeriodEnd = reader.optionalDate("currentPeriodEnd");
    s.cancelAtPeriodEnd = reader.optionalBool("cancelAtPeriodEnd");
    return s;
}
