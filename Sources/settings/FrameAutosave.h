#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class Scheduler;
class UserDefaults;

// Keeps a window's frame in the user defaults while the user moves and resizes it.
// Every write rewrites the whole preferences file, so the events are coalesced: the
// last frame is written once the window has rested for `restSeconds`, and at once by
// flush() (the window closes) or when this object goes (the application quits), so the
// last frame is never lost. Main thread.
class FrameAutosave : public QObject {
public:
    FrameAutosave(UserDefaults& defaults, QString key, Scheduler& scheduler, double restSeconds = 0.5,
                  QObject* parent = nullptr);
    ~FrameAutosave() override;

    // The window's new frame, in the form QWidget::saveGeometry() gives.
    void frameChanged(const QByteArray& frame);
    // Writes a frame still waiting, if any.
    void flush();

    bool hasPendingFrame() const { return m_pending.has_value(); }

private:
    UserDefaults& m_defaults;
    QString m_key;
    Scheduler& m_scheduler;
    double m_restSeconds;
    std::optional<QByteArray> m_pending;
    quint64 m_generation = 0;
};
