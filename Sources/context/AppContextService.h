#pragma once

#include "context/AppContext.h"
#include "context/AppSelectionSnapshot.h"

#include <QString>

class CancellationToken;
class WindowContextReader;

// Gathers the context of a dictation from the frontmost application (selection
// snapshot, window screenshot, activity summary). This class holds the settings the
// service was made with; it never changes after construction, so one instance may serve
// a collection on a worker thread while the main thread builds its successor.
class AppContextService {
public:
    static constexpr double defaultScreenshotMaxDimension = 1024.0;
    static constexpr qsizetype maxScreenshotDataURILength = 500000;
    static constexpr double screenshotCompressionPrimary = 0.5;
    static constexpr double contextRequestTimeoutSeconds = 20.0;

    // The built-in system prompt of the activity summary request.
    static const QString& defaultContextPrompt();
    // The day the built-in prompt last changed ("2026-02-24"); the prompt editor
    // compares it with the stamp of a stored custom prompt.
    static QString defaultContextPromptDate();
    static QString defaultContextModel();

    // The key, address and custom prompt are kept unchanged; the model is trimmed of
    // white space and line breaks (empty: the default model); a screenshot size that is
    // not greater than zero (or not a number) becomes the default size.
    AppContextService(QString apiKey, QString baseURL, QString customContextPrompt, const QString& contextModel,
                      double screenshotMaxDimension);

    const QString& apiKey() const { return m_apiKey; }
    const QString& baseURL() const { return m_baseURL; }
    const QString& customContextPrompt() const { return m_customContextPrompt; }
    const QString& contextModel() const { return m_contextModel; }
    double screenshotMaxDimension() const { return m_screenshotMaxDimension; }

    // The system prompt in force: the trimmed custom prompt, or the built-in one when
    // the custom prompt is blank.
    QString resolveContextPrompt() const;

    // The frontmost application at this moment, its window title (its name when the
    // title cannot be read) and the selection exactly as made. No reader, or no
    // frontmost application: every field absent. Blocks for the reads, which the reader
    // bounds in time as a whole.
    AppSelectionSnapshot collectSelectionSnapshot(WindowContextReader* reader) const;
    // The frontmost application and its focused window's own title (trimmed; none when it
    // has none, never the application's name in its place), without the selection: what
    // the stop-time fallback context names. Synchronous, like the snapshot.
    AppSelectionSnapshot collectFrontmostWindow(WindowContextReader* reader) const;
    // The context of a dictation: the frontmost application, the normalised title and
    // selection, the window screenshot and the activity summary (a request to the
    // provider when a key is set, else a fixed sentence). Never fails. Blocking for up to
    // two summary requests: call it from a worker thread.
    // A cancelled `cancellation` (may be null) cuts the summary requests short.
    AppContext collectContext(WindowContextReader* reader, const CancellationToken* cancellation = nullptr) const;

private:
    QString m_apiKey;
    QString m_baseURL;
    QString m_customContextPrompt;
    QString m_contextModel;
    double m_screenshotMaxDimension;
};
