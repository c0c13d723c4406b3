// The provider's answer to a clean-up or edit-mode request (a 200 body), decoded and
// cleaned as the pipeline does, with either rule.
#include "FuzzSupport.h"

#include "processing/PostProcessingService.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    const QString prompt = QStringLiteral("Model: m");
    for (const auto rule : {PostProcessingService::Sanitizer::cleanUp, PostProcessingService::Sanitizer::commandMode}) {
        const PostProcessingOutcome outcome = PostProcessingService::decodeAnswer(body, rule, prompt);
        if (outcome.ok()) {
            // A result always says which request it answers.
            FUZZ_CHECK(outcome.value().prompt == prompt);
        } else {
            FUZZ_CHECK(!outcome.failure().localizedDescription().isEmpty());
            FUZZ_CHECK(!outcome.failure().isCancellation());
            (void)outcome.failure().logDescription();
        }
    }
    return 0;
}
