/*
 * Compares the message of each listed recorder error with the exact text expected for it.
 */
#include "audio/AudioRecorderError.h"

#include <gtest/gtest.h>

namespace {

struct MessageCase {
    AudioRecorderError error;
    const char* message;
};

TEST(AudioRecorderErrorTest, MessagesAreTheUserFacingTexts)
{
    // Most kinds put a fixed sentence before the detail they are given. The missing device and the
    // missing buffers take no detail, and a failed file write passes its detail through as the
    // whole message.
    const MessageCase cases[] = {
        {AudioRecorderError::invalidInputFormat("x y"), "Invalid input format: x y"},
        {AudioRecorderError::failedToCreateCaptureInput("busy"), "Could not open the selected microphone: busy"},
        {AudioRecorderError::failedToStartCaptureSession("Session failed to enter running state."),
         "Could not start the capture session: Session failed to enter running state."},
        {AudioRecorderError::failedToBeginFileRecording("Missing temporary output URL."),
         "Could not begin recording audio: Missing temporary output URL."},
        {AudioRecorderError::missingInputDevice(), "No audio input device available."},
        {AudioRecorderError::noAudioBuffersReceived(), "No audio buffers were received from the selected microphone."},
        {AudioRecorderError::audioFileWriteFailed("Disk full"), "Disk full"},
    };
    // Converting to std::string makes the comparison go by content and lets a mismatch print both
    // texts.
    for (const MessageCase& c : cases)
        EXPECT_EQ(c.error.message().toStdString(), c.message);
}

} // namespace
