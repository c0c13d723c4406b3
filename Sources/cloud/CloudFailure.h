#pragma once

#include "cloud/CloudAPIError.h"
#include "cloud/DecodingError.h"
#include "cloud/EncodingError.h"
#include "cloud/FileReadError.h"
#include "cloud/TranscriptionError.h"
#include "cloud/URLLoadingError.h"

#include <variant>

// Any failure of a cloud or transcription operation, kept as the value it was made as
// so that each layer can pass the ones it does not handle on unchanged.
class CloudFailure {
public:
    using Value =
        std::variant<CloudAPIError, TranscriptionError, URLLoadingError, DecodingError, EncodingError, FileReadError>;

    CloudFailure(CloudAPIError e) : m_value(std::move(e)) {}
    CloudFailure(TranscriptionError e) : m_value(std::move(e)) {}
    CloudFailure(URLLoadingError e) : m_value(std::move(e)) {}
    CloudFailure(DecodingError e) : m_value(std::move(e)) {}
    CloudFailure(EncodingError e) : m_value(std::move(e)) {}
    CloudFailure(FileReadError e) : m_value(std::move(e)) {}

    const Value& value() const { return m_value; }
    // The failure as the given kind of error, or null when it is another kind.
    template <typename E> const E* as() const { return std::get_if<E>(&m_value); }

    // The text the interface shows.
    QString localizedDescription() const;
    bool isCancellation() const;
    bool isNotAuthenticated() const;

    bool operator==(const CloudFailure&) const = default;

private:
    Value m_value;
};
