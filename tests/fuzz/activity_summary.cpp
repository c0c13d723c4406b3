// The provider's answer to the activity-summary request (a 200 body): its content, cut
// to two sentences as the context's current activity.
#include "FuzzSupport.h"

#include "context/ActivitySummary.h"
#include "context/ProviderChat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QString> content = ProviderChat::answerContent(fuzz::bytes(data, size));
    const std::optional<QString> activity = ActivitySummary::activityFromAnswer(content);
    if (!content) {
        FUZZ_CHECK(!activity);
        return 0;
    }
    if (content->trimmed().isEmpty()) {
        FUZZ_CHECK(!activity);
        return 0;
    }
    FUZZ_CHECK(activity && !activity->isEmpty());
    // Cutting never makes the text longer than the trimmed answer plus the joining ". " and ".".
    FUZZ_CHECK(activity->size() <= content->trimmed().size() + 3);
    // A summary already cut stays as it is.
    FUZZ_CHECK(ActivitySummary::normalizedActivitySummary(*activity) == *activity);
    return 0;
}
