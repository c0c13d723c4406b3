#pragma once

#include "cloud/LLMAPITransport.h"

#include <memory>

// A transport of its own with shorter time limits, so the limits can be seen to work.
class LLMAPITransportTestAccess {
public:
    static std::unique_ptr<LLMAPITransport> make(LLMAPITransport::Limits limits)
    {
        return std::unique_ptr<LLMAPITransport>(new LLMAPITransport(limits));
    }
};
