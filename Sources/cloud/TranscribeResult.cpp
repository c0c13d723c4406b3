/*
 * Requires both transcripts, though either may be empty, and decodes the suggestions one by one
 * through SuggestedTerm.
 */
#include "cloud/TranscribeResult.h"

#include "cloud/JsonReader.h"

TranscribeResult TranscribeResult::decode(const JsonReader& reader)
{
    reader.requireObject();
    TranscribeResult r;
    r.rawTranscript = reader.requiredString("rawTranscript");
    r.cleanedTranscript = reader.requiredString("cleanedTranscript");
    r.suggestions = reader.optionalList<SuggestedTerm>("suggestions");
    return r;
}
