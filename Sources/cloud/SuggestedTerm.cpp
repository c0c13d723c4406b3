/*
 * Requires both strings; inside a list, one bad entry fails the whole decoding.
 */
#include "cloud/SuggestedTerm.h"

#include "cloud/JsonReader.h"

SuggestedTerm SuggestedTerm::decode(const JsonReader& reader)
{
    reader.requireObject();
    SuggestedTerm t;
    t.term = reader.requiredString("term");
    t.source = reader.requiredString("source");
    return t;
}
