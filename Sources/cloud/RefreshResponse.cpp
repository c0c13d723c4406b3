/*
 * Takes the one required string; an empty token is accepted.
 */
#include "cloud/RefreshResponse.h"

#include "cloud/JsonReader.h"

RefreshResponse RefreshResponse::decode(const JsonReader& reader)
{
    reader.requireObject();
    return RefreshResponse{reader.requiredString("accessToken")};
}
