#pragma once

#include "overlay/OverlayPhase.h"
#include "shortcuts/RecordingTriggerMode.h"

#include <QObject>
#include <QString>

// The one observable object the overlay's views draw from. Only the overlay manager
// writes it, on the main thread; views read it there and repaint on `changed`.
// Every write that changes a field announces `aboutToChange` before the value is stored
// (so a view can keep a picture of what it showed) and `changed` after.
class RecordingOverlayState : public QObject {
    Q_OBJECT
public:
    explicit RecordingOverlayState(QObject* parent = nullptr);

    OverlayPhase phase() const { return m_phase; }
    float audioLevel() const { return m_audioLevel; }
    RecordingTriggerMode recordingTriggerMode() const { return m_recordingTriggerMode; }
    bool isCommandMode() const { return m_isCommandMode; }
    QString updateVersion() const { return m_updateVersion; }
    bool isCompact() const { return m_isCompact; }

    void setPhase(OverlayPhase phase);
    // Stored as given, also outside 0...1: the drawing clamps.
    void setAudioLevel(float level);
    void setRecordingTriggerMode(RecordingTriggerMode mode);
    void setIsCommandMode(bool value);
    void setUpdateVersion(const QString& version);
    void setIsCompact(bool value);

Q_SIGNALS:
    void aboutToChange();
    // Any field but the level changed.
    void changed();
    void audioLevelChanged(float level);

private:
    template <typename T> bool assign(T& field, const T& value);

    OverlayPhase m_phase = OverlayPhase::recording;
    float m_audioLevel = 0;
    RecordingTriggerMode m_recordingTriggerMode = RecordingTriggerMode::hold;
    bool m_isCommandMode = false;
    QString m_updateVersion;
    bool m_isCompact = true;
};
