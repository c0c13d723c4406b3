#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the run inspector shows of the latest dictation: the step it is at, the context
// captured for it, the prompt and both transcripts. Runtime state only, nothing is stored.
// Held by AppState. Main thread only.
//
// The properties follow AppState's rule: an assignment announces itself first (the
// `willChange` given at construction: the state's objectWillChange()), then emits xChanged
// with the new value while the getter still returns the old one, then stores the value.
// There is no equality filter.
class RunInspection : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString debugStatusMessage READ debugStatusMessage WRITE setDebugStatusMessage NOTIFY debugStatusMessageChanged)

public:
    explicit RunInspection(std::function<void()> willChange, QObject* parent = nullptr);

    // The pipeline step the run is at ("Idle" before the first run); each one is logged.
    const QString& debugStatusMessage() const { return m_debugStatusMessage; }
    void setDebugStatusMessage(const QString& value);
    const QString& lastRawTranscript() const { return m_lastRawTranscript; }
    void setLastRawTranscript(const QString& value);
    const QString& lastPostProcessedTranscript() const { return m_lastPostProcessedTranscript; }
    void setLastPostProcessedTranscript(const QString& value);
    const QString& lastPostProcessingPrompt() const { return m_lastPostProcessingPrompt; }
    void setLastPostProcessingPrompt(const QString& value);
    const QString& lastContextSummary() const { return m_lastContextSummary; }
    void setLastContextSummary(const QString& value);
    const QString& lastPostProcessingStatus() const { return m_lastPostProcessingStatus; }
    void setLastPostProcessingStatus(const QString& value);
    const std::optional<QString>& lastContextScreenshotDataURL() const { return m_lastContextScreenshotDataURL; }
    void setLastContextScreenshotDataURL(const std::optional<QString>& value);
    const QString& lastContextScreenshotStatus() const { return m_lastContextScreenshotStatus; }
    void setLastContextScreenshotStatus(const QString& value);
    const QString& lastContextAppName() const { return m_lastContextAppName; }
    void setLastContextAppName(const QString& value);
    const QString& lastContextBundleIdentifier() const { return m_lastContextBundleIdentifier; }
    void setLastContextBundleIdentifier(const QString& value);
    const QString& lastContextWindowTitle() const { return m_lastContextWindowTitle; }
    void setLastContextWindowTitle(const QString& value);
    const QString& lastContextSelectedText() const { return m_lastContextSelectedText; }
    void setLastContextSelectedText(const QString& value);
    const QString& lastContextLLMPrompt() const { return m_lastContextLLMPrompt; }
    void setLastContextLLMPrompt(const QString& value);

Q_SIGNALS:
    void debugStatusMessageChanged(const QString& value);
    void lastRawTranscriptChanged(const QString& value);
    void lastPostProcessedTranscriptChanged(const QString& value);
    void lastPostProcessingPromptChanged(const QString& value);
    void lastContextSummaryChanged(const QString& value);
    void lastPostProcessingStatusChanged(const QString& value);
    void lastContextScreenshotDataURLChanged(const std::optional<QString>& value);
    void lastContextScreenshotStatusChanged(const QString& value);
    void lastContextAppNameChanged(const QString& value);
    void lastContextBundleIdentifierChanged(const QString& value);
    void lastContextWindowTitleChanged(const QString& value);
    void lastContextSelectedTextChanged(const QString& value);
    void lastContextLLMPromptChanged(const QString& value);

private:
    // Announce, hand the new value to the change signal, then store it.
    template <typename T, typename Arg> void publish(T& storage, const T& value, void (RunInspection::*changed)(Arg))
    {
        m_willChange();
        Q_EMIT(this->*changed)(value);
        storage = value;
    }

    const std::function<void()> m_willChange;
    QString m_debugStatusMessage = QStringLiteral("Idle");
    QString m_lastRawTranscript;
    QString m_lastPostProcessedTranscript;
    QString m_lastPostProcessingPrompt;
    QString m_lastContextSummary;
    QString m_lastPostProcessingStatus;
    std::optional<QString> m_lastContextScreenshotDataURL;
    QString m_lastContextScreenshotStatus = QStringLiteral("No screenshot");
    QString m_lastContextAppName;
    QString m_lastContextBundleIdentifier;
    QString m_lastContextWindowTitle;
    QString m_lastContextSelectedText;
    QString m_lastContextLLMPrompt;
};
