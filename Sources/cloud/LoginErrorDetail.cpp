/*
 * Reads the refusal's fields as optional, so an empty object decodes well, while a present field
 * of the wrong type fails.
 */
#include "cloud/LoginErrorDetail.h"

#include "cloud/JsonReader.h"

LoginErrorDetail LoginErrorDetail::decode(const JsonReader& reader)
{
    reader.requireObject();
    LoginErrorDetail d;
    d.error = reader.optionalString("error");
    d.message = reader.optionalString("message");
    d.needsVerification = reader.optionalBool("needsVerification");
    d.email = reader.optionalString("email");
    return d;
}
