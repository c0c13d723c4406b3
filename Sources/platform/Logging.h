#pragma once

#include <QLoggingCategory>

// The log categories, "app.zerbkorvel.<Category>". Dynamic values are
// logged only where they are not secret: never a token, a password, a transcript
// or a key the user typed.
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)
Q_DECLARE_LOGGING_CATEGORY(lcTranscription)
Q_DECLARE_LOGGING_CATEGORY(lcRealtimeTranscription)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
