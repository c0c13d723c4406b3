#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcRecording, "app.zerbkorvel.macos.Recording")
Q_LOGGING_CATEGORY(lcShortcuts, "app.zerbkorvel.macos.Shortcuts")
Q_LOGGING_CATEGORY(lcTranscription, "app.zerbkorvel.macos.Transcription")
Q_LOGGING_CATEGORY(lcRealtimeTranscription, "app.zerbkorvel.macos.RealtimeTranscription")
Q_LOGGING_CATEGORY(lcApp, "app.zerbkorvel.macos.App")
Q_LOGGING_CATEGORY(lcPlatform, "app.zerbkorvel.macos.Platform")
