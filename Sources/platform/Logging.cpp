/*
 * Defines the categories the header declares, once for the whole program; logging filter rules
 * match the quoted names.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcRecording, "app.zerbkorvel.Recording")
Q_LOGGING_CATEGORY(lcShortcuts, "app.zerbkorvel.Shortcuts")
Q_LOGGING_CATEGORY(lcTranscription, "app.zerbkorvel.Transcription")
Q_LOGGING_CATEGORY(lcRealtimeTranscription, "app.zerbkorvel.RealtimeTranscription")
Q_LOGGING_CATEGORY(lcApp, "app.zerbkorvel.App")
Q_LOGGING_CATEGORY(lcPlatform, "app.zerbkorvel.Platform")
