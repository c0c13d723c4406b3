#pragma once

#include "cloud/LLMAPITransport.h"

#include <memory>

// A transport of its own with shorter time limits, so the limits can be seen to work, and
// its stop, which the shared one only meets as the application ends.
class LLMAPITransportTestAccess {
public:
    static std::unique_ptr<LLMAPITransport> make(LLMAPITransport::Limits limits)
    {
        return std::unique_ptr<LLMAPITransport>(new LLMAPITransport(limits));
    }
    static void stop(LLMAPITransport& transport) { transport.stop(); }
};
