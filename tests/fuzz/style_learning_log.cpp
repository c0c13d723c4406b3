// The style-learning log "style-learning.json", decoded as the service reads it before it
// appends a record, and written back.
#include "FuzzSupport.h"

#include "processing/StyleLearningService.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto decoded = StyleLearningService::decodeSignals(fuzz::bytes(data, size));
    if (!decoded)
        return 0;
    for (const StyleLearningService::DictationSignal& signal : *decoded)
        FUZZ_CHECK(signal.timestamp.isValid() && signal.timestamp.timeSpec() == Qt::UTC);
    // What was read is written back as it was.
    const auto again = StyleLearningService::decodeSignals(StyleLearningService::encodeSignals(*decoded));
    FUZZ_CHECK(again && *again == *decoded);
    return 0;
}
