/*
 * Reads the two optional texts from which CloudAPI::assertOK() picks its message.
 */
#include "cloud/BackendError.h"

#include "cloud/JsonReader.h"

BackendError BackendError::decode(const JsonReader& reader)
{
    reader.requireObject();
    BackendError e;
    e.error = reader.optionalString("error");
    e.message = reader.optionalString("message");
    return e;
}
