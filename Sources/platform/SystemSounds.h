#pragma once

#include <QObject>
#include <QString>

// The application's short alert sounds ("Tink", "Pop", "Basso"), played through the
// default output. Main thread only; play() returns at once and playback is not awaited.
class SystemSounds : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the named sound at `volume` (0...1). False when there is no sound of that
    // name; a sound that cannot be played once started fails silently.
    virtual bool play(const QString& name, float volume) = 0;
};
