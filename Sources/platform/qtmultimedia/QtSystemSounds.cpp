#include "platform/qtmultimedia/QtSystemSounds.h"

#include <QFile>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

// Longer than any bundled sound plays (the longest, "Basso", lasts 0.35 s) with the
// output's latency on top.
constexpr int releaseAfterPlayMs = 1500;

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/sounds/") + name + QStringLiteral(".wav");
}

} // namespace

// The sounds are compiled into a static library, whose resources register only when asked.
// (Outside any namespace: the macro declares the registration function.)
static void initSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

QtSystemSounds::QtSystemSounds(QObject* parent) : SystemSounds(parent)
{
    initSoundResources();
}

QtSystemSounds::~QtSystemSounds()
{
    // Stop before the effects go, so no sink outlives its effect mid-play.
    for (QSoundEffect* sound : std::as_const(m_effects))
        sound->stop();
    qDeleteAll(m_effects);
}

QStringList QtSystemSounds::bundledNames()
{
    return {QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Basso")};
}

QSoundEffect* QtSystemSounds::effect(const QString& name)
{
    if (QSoundEffect* existing = m_effects.value(name))
        return existing;
    if (name.isEmpty() || !QFile::exists(resourcePath(name)))
        return nullptr;
    const bool first = m_effects.isEmpty();
    auto* sound = new QSoundEffect;
    sound->setSource(QUrl(QStringLiteral("qrc") + resourcePath(name)));
    m_effects.insert(name, sound);
    if (first) {
        for (const QString& other : bundledNames())
            effect(other);
        if (m_onFirstEffect)
            m_onFirstEffect();
    }
    return sound;
}

bool QtSystemSounds::play(const QString& name, float volume)
{
    QSoundEffect* sound = effect(name);
    if (!sound)
        return false;
    sound->setVolume(qBound(0.0f, volume, 1.0f));
    sound->play();
    // An effect that has played out can keep its output stream open, which then wakes
    // the process fifty times a second for ever: it is stopped once the sound is over.
    QTimer* release = m_releaseTimers.value(name);
    if (!release) {
        release = new QTimer(this);
        release->setSingleShot(true);
        release->setInterval(releaseAfterPlayMs);
        connect(release, &QTimer::timeout, sound, &QSoundEffect::stop);
        m_releaseTimers.insert(name, release);
    }
    release->start();
    return true;
}
