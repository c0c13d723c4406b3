#pragma once

#include "platform/SystemSounds.h"

#include <QHash>

class QSoundEffect;
class QTimer;

// The bundled alert sounds (":/sounds/<name>.wav"), played with Qt Multimedia on the
// default output. The effects are loaded when the object is made, so the first alert
// is not late.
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

private:
    QHash<QString, QSoundEffect*> m_effects;
    // Per name: stops the effect once its sound has played out.
    QHash<QString, QTimer*> m_releaseTimers;
};
