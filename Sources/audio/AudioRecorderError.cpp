/*
 * Builds the user's text for a recorder failure from its kind and stored detail: four kinds put a
 * fixed lead-in before the detail, two ignore it, and one passes it on untouched.
 */
#include "audio/AudioRecorderError.h"

QString AudioRecorderError::message() const
{
    switch (m_kind) {
    case Kind::invalidInputFormat:
        return QStringLiteral("Invalid input format: ") + m_detail;
    case Kind::failedToCreateCaptureInput:
        return QStringLiteral("Could not open the selected microphone: ") + m_detail;
    case Kind::failedToStartCaptureSession:
        return QStringLiteral("Could not start the capture session: ") + m_detail;
    case Kind::failedToBeginFileRecording:
        return QStringLiteral("Could not begin recording audio: ") + m_detail;
    case Kind::missingInputDevice:
        return QStringLiteral("No audio input device available.");
    case Kind::noAudioBuffersReceived:
        return QStringLiteral("No audio buffers were received from the selected microphone.");
    case Kind::audioFileWriteFailed:
        return m_detail;
    }
    // Reached only when m_kind holds a value outside the enumerators.
    return m_detail;
}
