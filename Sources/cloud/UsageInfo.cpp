/*
 * Builds the usage record from a JSON object, in which the dictation count alone is required and
 * the other fields may be absent.
 */
#include "cloud/UsageInfo.h"

#include "cloud/JsonReader.h"

UsageInfo UsageInfo::decode(const JsonReader& reader)
{
    reader.requireObject();
    UsageInfo u;
    u.audioMinutesUsed = reader.optionalNumber("audioMinutesUsed");
    u.dictationsThisMonth = reader.requiredInteger("dictationsThisMonth");
    u.periodStart = reader.optionalDate("periodStart");
    u.periodEnd = reader.optionalDate("periodEnd");
    u.monthStart = reader.optionalDate("monthStart");
    return u;
}
