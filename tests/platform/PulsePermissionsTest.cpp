// The microphone permission and the alert sounds against the test PulseAudio server, and
// the desktop settings pages.
#include "platform/DesktopPlaces.h"
#include "platform/qtmultimedia/QtSystemSounds.h"
#include "platform/x11/X11Permissions.h"
#include "platform/xdg/DesktopSettingsPanel.h"
#include "support/FakeAudioInputDevices.h"
#include "support/TestEnvironment.h"

#include <QSoundEffect>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Mic = Permissions::MicrophoneAuthorization;
using Pane = Permissions::SettingsPane;

class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(PulseMicrophonePermission, AcceptedRecordStreamIsAuthorized)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    X11Permissions permissions;
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::authorized);

    std::optional<bool> granted;
    permissions.requestMicrophoneAccess([&granted](bool g) { granted = g; });
    EXPECT_FALSE(granted.has_value()) << "the answer must come on a later turn";
    EXPECT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 3000));
    EXPECT_EQ(granted, true);
}

TEST(PulseMicrophonePermission, NoSoundServerIsRestricted)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    QTemporaryDir dir;
    ScopedEnv server("PULSE_SERVER", "unix:" + dir.path().toUtf8() + "/no-such-socket");
    X11Permissions permissions;
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::restricted);
    std::optional<bool> granted;
    permissions.requestMicrophoneAccess([&granted](bool g) { granted = g; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 3000));
    EXPECT_EQ(granted, false);
}

// The check is made once and again after each device change, never for every start:
// while the server is out of reach and no device has changed, the answer stands; the
// change is seen by the next check.
TEST(PulseMicrophonePermission, AnswerStandsUntilTheDevicesChange)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    FakeAudioInputDevices devices;
    X11Permissions permissions({}, &devices);
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::authorized);
    {
        QTemporaryDir dir;
        ScopedEnv server("PULSE_SERVER", "unix:" + dir.path().toUtf8() + "/no-such-socket");
        EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::authorized);
        Q_EMIT devices.deviceDisconnected(true);
        EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::restricted);
        EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::restricted);
    }
    Q_EMIT devices.deviceConnected(true);
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), Mic::authorized);
}

// Qt Multimedia comes up with the first sound, not with the object; that first sound still
// plays, loaded on the way, and the others are made with it.
TEST(AlertSounds, TheFirstSoundBringsUpTheEffectsAndPlays)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    QtSystemSounds sounds;
    int firstEffects = 0;
    sounds.setOnFirstEffect([&] { ++firstEffects; });
    EXPECT_FALSE(sounds.hasEffects()) << "effects made before any sound";
    EXPECT_TRUE(sounds.play(QStringLiteral("Pop"), 0.02f));
    EXPECT_TRUE(sounds.hasEffects());
    EXPECT_EQ(firstEffects, 1);
    QSoundEffect* pop = sounds.effect(QStringLiteral("Pop"));
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pop->isPlaying(); }, 3000)) << "the first sound did not play";
    for (const QString& name : QtSystemSounds::bundledNames())
        EXPECT_NE(sounds.effect(name), nullptr) << name.toStdString();
    EXPECT_TRUE(sounds.play(QStringLiteral("Tink"), 0.02f));
    EXPECT_EQ(firstEffects, 1);
}

TEST(AlertSounds, BundledSoundsLoadAndPlay)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    QtSystemSounds sounds;
    for (const QString& name : QtSystemSounds::bundledNames()) {
        SCOPED_TRACE(name.toStdString());
        QSoundEffect* effect = sounds.effect(name);
        ASSERT_NE(effect, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return effect->status() != QSoundEffect::Loading; }, 3000));
        EXPECT_EQ(effect->status(), QSoundEffect::Ready);
    }
    QSoundEffect* tink = sounds.effect(QStringLiteral("Tink"));
    // Quiet, so the test microphone that records the same sink barely notices.
    EXPECT_TRUE(sounds.play(QStringLiteral("Tink"), 0.02f));
    EXPECT_FLOAT_EQ(tink->volume(), 0.02f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tink->isPlaying(); }, 2000));
    EXPECT_FALSE(sounds.play(QStringLiteral("Glass"), 0.02f));
}

TEST(DesktopSettingsPanel, CommandsByDesktop)
{
    const auto installed = [](const QStringList& programs) {
        return [programs](const QString& name) {
            return programs.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
    };
    const QStringList everything{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings")};
    struct Row {
        Pane pane;
        QString desktop;
        QStringList programs;
        std::optional<QStringList> command;
    };
    const Row rows[] = {
        {Pane::microphone, QStringLiteral("GNOME"), everything,
         QStringList{QStringLiteral("/usr/bin/gnome-control-center"), QStringLiteral("sound")}},
        {Pane::microphone, QStringLiteral("ubuntu:GNOME"), everything,
         QStringList{QStringLiteral("/usr/bin/gnome-control-center"), QStringLiteral("sound")}},
        {Pane::microphone, QStringLiteral("KDE"), everything,
         QStringList{QStringLiteral("/usr/bin/systemsettings"), QStringLiteral("kcm_pulseaudio")}},
        {Pane::microphone,
         QStringLiteral("KDE"),
         {QStringLiteral("systemsettings5")},
         QStringList{QStringLiteral("/usr/bin/systemsettings5"), QStringLiteral("kcm_pulseaudio")}},
        {Pane::microphone,
         QStringLiteral("X-Cinnamon"),
         {QStringLiteral("cinnamon-settings")},
         QStringList{QStringLiteral("/usr/bin/cinnamon-settings"), QStringLiteral("sound")}},
        // No page of the desktop's own: PulseAudio's mixer on its input tab, where installed.
        {Pane::microphone,
         QStringLiteral("XFCE"),
         {QStringLiteral("pavucontrol")},
         QStringList{QStringLiteral("/usr/bin/pavucontrol"), QStringLiteral("--tab=4")}},
        {Pane::microphone,
         QStringLiteral("GNOME"),
         {QStringLiteral("pavucontrol")},
         QStringList{QStringLiteral("/usr/bin/pavucontrol"), QStringLiteral("--tab=4")}},
        {Pane::microphone, QStringLiteral("GNOME"), {}, std::nullopt},
        {Pane::microphone, QStringLiteral("XFCE"), everything, std::nullopt},
        {Pane::microphone, QString(), everything, std::nullopt},
        // X11 grants these to every client: no page changes them.
        {Pane::accessibility, QStringLiteral("GNOME"), everything, std::nullopt},
        {Pane::screenCapture, QStringLiteral("KDE"), everything, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DesktopSettingsPanel::command(row.pane, row.desktop, installed(row.programs)), row.command)
            << row.desktop.toStdString();
}

// The texts name the page the button opens.
TEST(DesktopSettingsPanel, SoundSettingsAreNamedAsTheDesktopNamesThem)
{
    const struct {
        const char* desktop;
        const char* place;
    } rows[] = {
        {"GNOME", "Параметры GNOME > Звук"},
        {"ubuntu:GNOME", "Параметры GNOME > Звук"},
        {"KDE", "Параметры системы KDE > Звук"},
        {"X-Cinnamon", "Параметры системы Cinnamon > Звук"},
        {"XFCE", "Регулятор громкости PulseAudio (Xfce > Звук и видео)"},
        {"", "the sound settings of your desktop"},
        {"MATE", "the sound settings of your desktop"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DesktopPlaces::soundSettings(QString::fromUtf8(row.desktop)), QString::fromUtf8(row.place))
            << row.desktop;
}

TEST(DesktopSettingsPanel, NoPageOpensNothing)
{
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    X11Permissions permissions;
    EXPECT_FALSE(permissions.openSettingsPane(Pane::microphone));
    EXPECT_FALSE(permissions.openSettingsPane(Pane::accessibility));
}

} // namespace
