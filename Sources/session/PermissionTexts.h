#pragma once

#include "platform/Permissions.h"

#include <QString>

// What the permission gates tell the user on Linux: what is wrong and what helps. Only the
// microphone can really be refused here (no sound server, or one that refuses to record);
// accessibility and screen capture are X11's to give, so their texts name the X11 session.
namespace PermissionTexts {

QString accessibilityStartError();
QString accessibilityAlertText(const QString& appName);

QString screenCaptureStartError();
QString screenCaptureAlertText(const QString& message, const QString& appName);

// `soundSettings` is where the desktop keeps its sound settings (DesktopPlaces).
QString microphoneStartError(Permissions::MicrophoneAuthorization status, const QString& soundSettings);
QString microphoneAlertText(Permissions::MicrophoneAuthorization status, const QString& appName,
                            const QString& soundSettings);
QString microphoneAlertButton();
// The line under the first-run microphone row after a request that got no microphone: why,
// and what to do before pressing again.
QString microphoneRefusalNote(Permissions::MicrophoneAuthorization status);

} // namespace PermissionTexts
