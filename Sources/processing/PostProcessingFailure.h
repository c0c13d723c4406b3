#pragma once

#include "cloud/DecodingError.h"
#include "cloud/URLLoadingError.h"
#include "processing/PostProcessingError.h"

#include <variant>

// Any failure of a clean-up or edit-mode call, kept as the value it was made as: the
// service's own errors, the transport's errors unchanged (a cancellation among them),
// and the JSON reader's error for a reply that is not JSON.
class PostProcessingFailure {
public:
    using Value = std::variant<PostProcessingError, URLLoadingError, DecodingError>;

    PostProcessingFailure(PostProcessingError e) : m_value(std::move(e)) {}
    PostProcessingFailure(URLLoadingError e) : m_value(std::move(e)) {}
    PostProcessingFailure(DecodingError e) : m_value(std::move(e)) {}

    const Value& value() const { return m_value; }
    // The failure as the given kind of error, or null when it is another kind.
    template <typename E> const E* as() const { return std::get_if<E>(&m_value); }

    // The text the interface shows.
    QString localizedDescription() const;
    // The same for a log line, at most about logDescriptionLimit characters: a failing
    // provider may answer with a whole web page.
    static constexpr int logDescriptionLimit = 300;
    QString logDescription() const;
    bool isCancellation() const;

    bool operator==(const PostProcessingFailure&) const = default;

private:
    Value m_value;
};
