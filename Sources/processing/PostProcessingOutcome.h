/*
 * Lets a step of a call return a result or a bare error directly, because the constructors convert
 * implicitly and wrap the error kinds in one failure; callers test ok() before they read either
 * side.
 */
#pragma once

#include "processing/PostProcessingFailure.h"
#include "processing/PostProcessingResult.h"

#include <variant>

// The outcome of a clean-up or edit-mode call: a result or the failure that stopped it.
class PostProcessingOutcome {
public:
    PostProcessingOutcome(PostProcessingResult result) : m_value(std::move(result)) {}
    PostProcessingOutcome(PostProcessingFailure failure) : m_value(std::move(failure)) {}
    // C++ applies just one user-defined conversion implicitly, so a bare error needs its own
    // constructor here.
    PostProcessingOutcome(PostProcessingError error) : m_value(PostProcessingFailure(std::move(error))) {}
    PostProcessingOutcome(URLLoadingError error) : m_value(PostProcessingFailure(std::move(error))) {}
    PostProcessingOutcome(DecodingError error) : m_value(PostProcessingFailure(std::move(error))) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    // std::get throws std::bad_variant_access when the other alternative is held.
    const PostProcessingResult& value() const { return std::get<0>(m_value); }
    const PostProcessingFailure& failure() const { return std::get<1>(m_value); }

private:
    std::variant<PostProcessingResult, PostProcessingFailure> m_value;
};
