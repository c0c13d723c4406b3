#include "context/AppContextService.h"

const QString& AppContextService::defaultContextPrompt()
{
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
    if (m_contextModel.isEmpty())
        m_contextModel = defaultContextModel();
}

QString AppContextService::resolveContextPrompt() const
{
    const QString custom = m_customContextPrompt.trimmed();
    return custom.isEmpty() ? defaultContextPrompt() : custom;
}
