/*
 * Reads the frontmost application through a WindowContextReader and turns what it finds into
 * either a quick snapshot or a full dictation context. The two snapshot methods only read names,
 * title and selection. collectContext goes further: it takes a screenshot, then gives the metadata
 * and image to ActivitySummary, and falls back to a fixed sentence when no summary comes back.
 * Missing data leaves fields absent and is not raised as an error. The methods are const and work
 * on locals, so calls share only the settings and the reader.
 */
#include "context/AppContextService.h"

#include "context/ActivitySummary.h"
#include "context/ContextText.h"
#include "context/WindowScreenshot.h"
#include "platform/WindowContextReader.h"

const QString& AppContextService::defaultContextPrompt()
{
    // Built once, on first use, and kept for the life of the program, which is why a reference to
    // it can be returned.
    static const QString prompt = QStringLiteral(
        "You are a context synthesis assistant for a speech-to-text pipeline.\n"
        "Given app/window metadata and an optional screenshot, output exactly two sentences that describe what the "
        "user is doing right now and the likely writing intent in the current window.\n"
        "Prioritize concrete details only from the context: for email, identify recipients, subject or thread cues, "
        "and whether the user is replying or composing; for terminal/code/text work, identify the active command, "
        "file, document title, or topic.\n"
        "If details are missing, state uncertainty instead of inventing facts.\n"
        "Return only two sentences, no labels, no markdown, no extra commentary.");
    return prompt;
}

QString AppContextService::defaultContextPromptDate()
{
    return QStringLiteral("2026-02-24");
}

QString AppContextService::defaultContextModel()
{
    return QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct");
}

AppContextService::AppContextService(QString apiKey, QString baseURL, QString customContextPrompt,
                                     const QString& contextModel, double screenshotMaxDimension)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)), m_customContextPrompt(std::move(customContextPrompt)),
      m_contextModel(contextModel.trimmed()),
      // Written so that NaN, which compares false, also takes the default.
      m_screenshotMaxDimension(screenshotMaxDimension > 0 ? screenshotMaxDimension : defaultScreenshotMaxDimension)
{
    // Checked after trimming, so a model name of spaces alone also takes the default.
    if (m_contextModel.isEmpty())
        m_contextModel = defaultContextModel();
}

QString AppContextService::resolveContextPrompt() const
{
    const QString custom = m_customContextPrompt.trimmed();
    return custom.isEmpty() ? defaultContextPrompt() : custom;
}

AppSelectionSnapshot AppContextService::collectSelectionSnapshot(WindowContextReader* reader) const
{
    if (!reader)
        return {};
    // Application, title and selection come from a single call on the reader, unlike
    // collectContext, which asks for each in turn.
    const WindowContextReader::SelectionReads reads = reader->readSelection();
    if (!reads.app)
        return {};
    AppSelectionSnapshot snapshot;
    snapshot.appName = reads.app->localizedName;
    snapshot.bundleIdentifier = reads.app->bundleIdentifier;
    snapshot.windowTitle = ContextText::trimmedText(reads.title);
    if (!snapshot.windowTitle)
        snapshot.windowTitle = reads.app->localizedName;
    // Kept raw, whereas collectContext trims its selection; the two can therefore differ for the
    // same selected text.
    snapshot.selectedText = ContextText::rawText(reads.selectedText);
    return snapshot;
}

AppSelectionSnapshot AppContextService::collectFrontmostWindow(WindowContextReader* reader) const
{
    if (!reader)
        return {};
    const std::optional<FrontmostApplication> app = reader->frontmostApplication();
    if (!app)
        return {};
    AppSelectionSnapshot snapshot;
    snapshot.appName = app->localizedName;
    snapshot.bundleIdentifier = app->bundleIdentifier;
    // No fallback to the application's name here, so an absent title tells the caller that none
    // could be read.
    snapshot.windowTitle = ContextText::trimmedText(reader->focusedWindowTitle(*app));
    return snapshot;
}

AppContext AppContextService::collectContext(WindowContextReader* reader, const CancellationToken* cancellation) const
{
    AppContext context;
    context.contextSystemPrompt = resolveContextPrompt();
    // A null reader and a missing application take the same path. Past the check below, app is set
    // and reader is therefore not null, which the dereferences further down rely on.
    const std::optional<FrontmostApplication> app = reader ? reader->frontmostApplication() : std::nullopt;
    if (!app) {
        context.currentActivity = QStringLiteral("You are dictating in an unrecognized context.");
        context.screenshotError = QStringLiteral("No frontmost application");
        // Returns before any screenshot or request. The system prompt is already filled in, while
        // contextPrompt stays absent because nothing was sent.
        return context;
    }
    context.appName = app->localizedName;
    context.bundleIdentifier = app->bundleIdentifier;
    context.windowTitle = ContextText::trimmedText(reader->focusedWindowTitle(*app));
    // Must come before the capture and the summary, as both are given this title.
    if (!context.windowTitle)
        context.windowTitle = context.appName;
    context.selectedText = ContextText::trimmedText(reader->selectedText(*app));

    WindowScreenshot::Settings shot;
    shot.maxDimension = m_screenshotMaxDimension;
    shot.compression = screenshotCompressionPrimary;
    shot.maxBase64Length = maxScreenshotDataURILength;
    const WindowScreenshot::Result screenshot = WindowScreenshot::capture(*reader, *app, context.windowTitle, shot);
    context.screenshotDataURL = screenshot.dataURL;
    context.screenshotMimeType = screenshot.mimeType;
    context.screenshotError = screenshot.error;

    const bool screenshotAvailable = screenshot.dataURL.has_value();
    std::optional<ActivitySummary::Result> summary;
    // Trimming serves only to detect a blank key; the key itself is passed on unchanged. Without
    // one no request is made and the fixed sentence is used.
    if (!m_apiKey.trimmed().isEmpty()) {
        const ActivitySummary::Settings settings{m_apiKey, m_baseURL, m_contextModel, contextRequestTimeoutSeconds};
        // The system prompt was set at the top of this method, so dereferencing the optional is
        // valid.
        summary = ActivitySummary::infer(settings, context.appName, context.bundleIdentifier, context.windowTitle,
                                         context.selectedText, screenshot.dataURL, *context.contextSystemPrompt,
                                         cancellation);
    }
    if (summary) {
        context.currentActivity = summary->activity;
        context.contextPrompt = summary->prompt;
    } else {
        // The wording depends on whether a screenshot was captured, not on why the summary is
        // missing.
        context.currentActivity = ActivitySummary::fallbackCurrentActivity(context.appName, screenshotAvailable);
    }
    return context;
}
