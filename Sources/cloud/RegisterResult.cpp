/*
 * Both fields are required, so the struct's default of false never stands in for a missing
 * needsVerification.
 */
#include "cloud/RegisterResult.h"

#include "cloud/JsonReader.h"

RegisterResult RegisterResult::decode(const JsonReader& reader)
{
    reader.requireObject();
    RegisterResult r;
    r.needsVerification = reader.requiredBool("needsVerification");
    r.email = reader.requiredString("email");
    return r;
}
