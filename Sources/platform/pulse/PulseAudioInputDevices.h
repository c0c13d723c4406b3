#pragma once

#include "platform/AudioInputDevices.h"

#include <QTimer>

#include <memory>
#include <mutex>

class PulseConnection;

// The sound server's sources through libpulse: the list of microphones (monitor sources
// of outputs are not microphones and are left out) and notice of sources coming and
// going. Qt 6.4's QMediaDevices does not announce changes on PulseAudio, hence libpulse.
// The list is kept up to date from the server's events, so captureDevices() answers at
// once. Lives on the main thread; its signals are emitted there. When the server goes
// away its sources count as disconnected, and the connection is tried again every few
// seconds.
class PulseAudioInputDevices : public AudioInputDevices {
    Q_OBJECT
public:
    // Connects and reads the current list; blocks for at most about a second and a half
    // when the server does not answer.
    explicit PulseAudioInputDevices(QObject* parent = nullptr);
    ~PulseAudioInputDevices() override;

    QList<Device> captureDevices() const override;
    // The connection this list is kept over, for other clients of the same server in this
    // process (one connection and its loop thread serve them all).
    PulseConnection& connection() { return *m_connection; }

private:
    friend struct PulseSourceCallbacks;
    struct Source {
        quint32 index = 0;
        QString name;
        QString description;
        bool isMonitor = false;
    };

    // Reads the whole list; with `announceChanges`, the sources that came or went since
    // the last list are announced.
    bool reload(int timeoutMs, bool announceChanges);
    // `fromServer`: the server's complete list (not the emptied list of a lost connection).
    void replaceSources(const QList<Source>& sources, bool announceChanges, bool fromServer);
    // Loop thread.
    void sourceAppeared(const Source& source);
    void sourceRemoved(quint32 index);
    void connectionLost();
    // Any thread: emits on the main thread.
    void announce(bool connected, bool hasAudio);

    std::unique_ptr<PulseConnection> m_connection;
    mutable std::mutex m_mutex;
    QList<Source> m_sources; // in the server's order
    // The whole list has been read since the connection was made; events before that
    // only fill the list, the list itself says what is there.
    bool m_listed = false;
    QTimer m_reconnectTimer;
};
