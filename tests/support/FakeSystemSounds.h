/*
 * Checks each requested name against a list the test can change and logs name and volume only on a
 * match, so an unknown sound returns false and leaves no entry in the log.
 */
#pragma once

#include "platform/SystemSounds.h"

#include <QList>
#include <QStringList>

// Records the sounds played; names outside `available` are not there.
class FakeSystemSounds : public SystemSounds {
    Q_OBJECT
public:
    struct Played {
        QString name;
        float volume = 0;
        bool operator==(const Played&) const = default;
    };
    using SystemSounds::SystemSounds;

    bool play(const QString& name, float volume) override
    {
        if (!available.contains(name))
            return false;
        played.append({name, volume});
        return true;
    }

    QStringList available{QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Basso")};
    QList<Played> played;
};
