#pragma once

class JsonReader;

// An answer whose content is dropped; the body must still be well-formed JSON, of any kind.
struct EmptyResponse {
    static EmptyResponse decode(const JsonReader&) { return {}; }
    bool operator==(const EmptyResponse&) const = default;
};
