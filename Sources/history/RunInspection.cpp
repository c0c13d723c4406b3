/*
 * Defines the setters of the run inspector's state, each a call to the header's publish template
 * with one field and its change signal. The step message has a handwritten setter because it also
 * logs; the others come from one macro, which relies on field, setter and signal sharing a name.
 */
#include "history/RunInspection.h"

#include "platform/Logging.h"

// The callback must not be empty: publish calls it unchecked, and an empty std::function throws
// std::bad_function_call.
RunInspection::RunInspection(std::function<void()> willChange, QObject* parent)
    : QObject(parent), m_willChange(std::move(willChange))
{
}

void RunInspection::setDebugStatusMessage(const QString& value)
{
    // Logged before publishing, so the line precedes whatever the listeners log; setting the same
    // step twice logs and signals twice.
    qCDebug(lcApp).noquote() << "Step:" << value;
    publish(m_debugStatusMessage, value, &RunInspection::debugStatusMessageChanged);
}

// clang-format off
#define ZK_PUBLISHED_SETTER(Type, name, Name) \
    void RunInspection::set##Name(Type value) { publish(m_##name, value, &RunInspection::name##Changed); }
// clang-format on

ZK_PUBLISHED_SETTER(const QString&, lastRawTranscript, LastRawTranscript)
ZK_PUBLISHED_SETTER(const QString&, lastPostProcessedTranscript, LastPostProcessedTranscript)
ZK_PUBLISHED_SETTER(const QString&, lastPostProcessingPrompt, LastPostProcessingPrompt)
ZK_PUBLISHED_SETTER(const QString&, lastContextSummary, LastContextSummary)
ZK_PUBLISHED_SETTER(const QString&, lastPostProcessingStatus, LastPostProcessingStatus)
ZK_PUBLISHED_SETTER(const std::optional<QString>&, lastContextScreenshotDataURL, LastContextScreenshotDataURL)
ZK_PUBLISHED_SETTER(const QString&, lastContextScreenshotStatus, LastContextScreenshotStatus)
ZK_PUBLISHED_SETTER(const QString&, lastContextAppName, LastContextAppName)
ZK_PUBLISHED_SETTER(const QString&, lastContextBundleIdentifier, LastContextBundleIdentifier)
ZK_PUBLISHED_SETTER(const QString&, lastContextWindowTitle, LastContextWindowTitle)
ZK_PUBLISHED_SETTER(const QString&, lastContextSelectedText, LastContextSelectedText)
ZK_PUBLISHED_SETTER(const QString&, lastContextLLMPrompt, LastContextLLMPrompt)

#undef ZK_PUBLISHED_SETTER
