#pragma once

#include <QString>

class JsonReader;

// A vocabulary term the cloud proposes for the personal dictionary.
struct SuggestedTerm {
    QString term;
    QString source;

    static SuggestedTerm decode(const JsonReader& reader);
    bool operator==(const SuggestedTerm&) const = default;
};
