/*
 * Builds the wording for the accessibility, screen capture and microphone gates by joining fixed
 * phrases with the names the caller passes in. The functions hold no state and probe nothing, so a
 * text is only as accurate as the status or message handed to it. The X11 alerts share one closing
 * sentence, while the microphone texts branch on the authorization status.
 */
#include "session/PermissionTexts.h"

namespace PermissionTexts {

namespace {

// Closing sentence of both X11 alerts. The two start errors spell out their own X11 advice, so a
// change of wording here does not reach them.
QString x11SessionHelp(const QString& appName)
{
    return QStringLiteral("Log in to an X11 session (not Wayland) and start ") + appName + QStringLiteral(" again.");
}

} // namespace

QString accessibilityStartError()
{
    return QStringLiteral("XTest input permission required. The X server offers no XTest or XInput2: log in "
                          "to an X11 session (not Wayland).");
}

QString accessibilityAlertText(const QString& appName)
{
    return appName + QStringLiteral(" cannot type transcriptions without XTest input.") + QStringLiteral("\n\n") +
           QStringLiteral("On Linux that is an X11 session whose server offers the XTest and XInput2 extensions. ") +
           x11SessionHelp(appName);
}

QString screenCaptureStartError()
{
    return QStringLiteral("Screen recording permission not granted. The X server gives no window images: log in to "
                          "an X11 session (not Wayland).");
}

QString screenCaptureAlertText(const QString& message, const QString& appName)
{
    // The caller's message comes first and unaltered, as its own paragraph; an empty message would
    // leave the alert starting with a blank line.
    return message + QStringLiteral("\n\n") + appName +
           QStringLiteral(" requires Запись экрана permission to capture screenshots for context-aware "
                          "transcription.") +
           QStringLiteral("\n\n") + x11SessionHelp(appName);
}

QString microphoneStartError(Permissions::MicrophoneAuthorization status, const QString& soundSettings)
{
    // Only `restricted` selects the text about a missing sound server or microphone. Every other
    // status, including one added to the enum later, falls through to the refusal wording below,
    // so a new value needs its own branch if its remedy differs. The alert and the note use the
    // same split and have to change together.
    if (status == Permissions::MicrophoneAuthorization::restricted)
        return QStringLiteral("Микрофон unavailable: no sound server answers, or it has no microphone. Start "
                              "PulseAudio or PipeWire and connect a microphone (") +
               soundSettings + QStringLiteral("), then try again.");
    return QStringLiteral("Микрофон unavailable: the sound server refused to record. Allow recording and check the "
                          "input in ") +
           soundSettings + QStringLiteral(", then try again.");
}

QString microphoneAlertText(Permissions::MicrophoneAuthorization status, const QString& appName,
                            const QString& soundSettings)
{
    const QString start = appName + QStringLiteral(" cannot record audio without Микрофон access.") +
                          QStringLiteral("\n\n");
    if (status == Permissions::MicrophoneAuthorization::restricted)
        return start +
               QStringLiteral("No sound server answers, or it has no microphone to record from. Check that PulseAudio "
                              "or PipeWire is running and a microphone is connected and chosen as the input in ") +
               soundSettings + QStringLiteral(".");
    // The application name appears twice in this branch, once in the shared opening and once here,
    // and is inserted as given.
    return start +
           QStringLiteral("The sound server refused to let ") + appName +
           QStringLiteral(" record. Check that the input is not muted or blocked in ") + soundSettings +
           QStringLiteral(", or restart the sound server.");
}

QString microphoneAlertButton()
{
    return QStringLiteral("Open Sound Settings");
}

QString microphoneRefusalNote(Permissions::MicrophoneAuthorization status)
{
    if (status == Permissions::MicrophoneAuthorization::restricted)
        return QStringLiteral("Звуковой сервер не отвечает: запусти PulseAudio или PipeWire и нажми ещё раз.");
    return QStringLiteral("Звуковой сервер не даёт записывать: проверь вход в настройках звука.");
}

} // namespace PermissionTexts
