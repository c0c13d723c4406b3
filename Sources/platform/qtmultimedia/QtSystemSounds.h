#pragma once

#include "platform/SystemSounds.h"

#include <QHash>

#include <functional>

class QSoundEffect;
class QTimer;

// The bundled alert sounds (":/sounds/<name>.wav"), played with Qt Multimedia on the
// default output. Qt Multimedia (its sound-server connection, its codecs) is brought up
// by the first sound, not before: most runs in the tray play none for a long time. The
// first sound makes all the effects, so the next ones find theirs loaded.
class QtSystemSounds final : public SystemSounds {
    Q_OBJECT
public:
    explicit QtSystemSounds(QObject* parent = nullptr);
    ~QtSystemSounds() override;

    bool play(const QString& name, float volume) override;

    // The names bundled with the application.
    static QStringList bundledNames();
    // The effect of a name, made on first use; none for a name without a bundled file.
    QSoundEffect* effect(const QString& name);
    // Whether Qt Multimedia has been brought up for a sound yet.
    bool hasEffects() const { return !m_effects.isEmpty(); }
    // Called once, on the first effect made (the sound library's static objects are made
    // then).
    void setOnFirstEffect(std::function<void()> callback) { m_onFirstEffect = std::move(callback); }

private:
    QHash<QString, QSoundEffect*> m_effects;
    // Per name: stops the effect once its sound has played out.
    QHash<QString, QTimer*> m_releaseTimers;
    std::function<void()> m_onFirstEffect;
};
