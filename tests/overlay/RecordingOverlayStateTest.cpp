// The overlay's observable state: its first values and how changes are announced.
#include "overlay/RecordingOverlayState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(RecordingOverlayState, StartsAsARecordingHoldCompactOverlay)
{
    RecordingOverlayState s;
    EXPECT_EQ(s.phase(), OverlayPhase::recording);
    EXPECT_EQ(s.audioLevel(), 0.0f);
    EXPECT_EQ(s.recordingTriggerMode(), RecordingTriggerMode::hold);
    EXPECT_FALSE(s.isCommandMode());
    EXPECT_TRUE(s.updateVersion().isEmpty());
    EXPECT_TRUE(s.isCompact());
}

TEST(RecordingOverlayState, AnnouncesBeforeAndAfterEachRealChange)
{
    RecordingOverlayState s;
    // Seen before the store: the old value is still readable.
    QList<OverlayPhase> seenBefore;
    QObject::connect(&s, &RecordingOverlayState::aboutToChange, [&] { seenBefore.append(s.phase()); });
    QSignalSpy changed(&s, &RecordingOverlayState::changed);
    QSignalSpy level(&s, &RecordingOverlayState::audioLevelChanged);

    s.setPhase(OverlayPhase::transcribing);
    EXPECT_EQ(seenBefore, QList<OverlayPhase>{OverlayPhase::recording});
    EXPECT_EQ(changed.count(), 1);

    // Writing what is already there announces nothing.
    s.setPhase(OverlayPhase::transcribing);
    s.setIsCompact(true);
    s.setUpdateVersion(QString());
    EXPECT_EQ(changed.count(), 1);

    s.setUpdateVersion(QStringLiteral("1.4.2"));
    s.setIsCommandMode(true);
    s.setRecordingTriggerMode(RecordingTriggerMode::toggle);
    s.setIsCompact(false);
    EXPECT_EQ(changed.count(), 5);

    // The level is stored as given and announced on its own signal.
    s.setAudioLevel(1.7f);
    EXPECT_EQ(s.audioLevel(), 1.7f);
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(changed.count(), 5);
    s.setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    s.setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(level.count(), 2) << "a repeated NaN is no change";
}
