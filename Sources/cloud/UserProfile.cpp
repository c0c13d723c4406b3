/*
 * Builds the account record from a JSON object, with id and email required and the other fields
 * optional.
 */
#include "cloud/UserProfile.h"

#include "cloud/JsonReader.h"

UserProfile UserProfile::decode(const JsonReader& reader)
{
    reader.requireObject();
    UserProfile p;
    p.id = reader.requiredString("id");
    p.email = reader.requiredString("email");
    p.name = reader.optionalString("name");
    p.createdAt = reader.optionalDate("createdAt");
    p.isAdmin = reader.optionalBool("isAdmin");
    return p;
}
