/*
 * Checks that GNOME's key bindings are read through GIO and that the hotkey conflict detector goes
 * by them. The suite's set-up compiles two small schemas, writes a key file with the user's values
 * and points GIO at both through environment variables, which has to happen before GIO is first
 * used in the process. The tests then create a GioDesktopKeybindings and either query it directly
 * or hand it to the detector.
 */
#include "platform/gio/GioDesktopKeybindings.h"
#include "shortcuts/HotkeyConflictDetector.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two schemas the way GNOME installs them, compiled into a private folder, and the user's
// values in a private key file: GIO reads both as it reads a real session's settings.
const char* const schemaXml = R"(<schemalist>
  <schema id="org.gnome.shell.keybindings" path="/org/gnome/shell/keybindings/">
    <key name="toggle-application-view" type="as"><default>['&lt;Super&gt;a']</default></key>
    <key name="toggle-message-tray" type="as"><default>['&lt;Super&gt;v', '&lt;Super&gt;m']</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="terminal" type="s"><default>'&lt;Primary&gt;&lt;Alt&gt;t'</default></key>
    <key name="screensaver" type="as"><default>['&lt;Super&gt;l']</default></key>
  </schema>
</schemalist>
)";

// Changes one key in each schema and leaves the other at its default, so both kinds of value are
// read from both schemas. The groups are the schemas' paths without the outer slashes.
const char* const userValues = "[org/gnome/shell/keybindings]\n"
                               "toggle-application-view=['<Super>x']\n"
                               "[org/gnome/settings-daemon/plugins/media-keys]\n"
                               "terminal='<Primary><Alt>Return'\n";

class GioDesktopKeybindingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const QString schemas = dir->filePath("schemas");
        // GIO's keyfile backend looks for glib-2.0/settings/keyfile under XDG_CONFIG_HOME, so this
        // path has to fit the value set for that variable below.
        const QString settings = dir->filePath("config/glib-2.0/settings");
        ASSERT_TRUE(QDir().mkpath(schemas));
        ASSERT_TRUE(QDir().mkpath(settings));
        // The compiler picks up only files whose names end in .gschema.xml.
        QFile xml(schemas + "/zk-test.gschema.xml");
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(schemaXml);
        // Closing flushes the text to disk before the compiler, a process of its own, reads it.
        xml.close();
        const QString compiler = QStandardPaths::findExecutable("glib-compile-schemas");
        ASSERT_FALSE(compiler.isEmpty()) << "glib-compile-schemas is missing (scripts/install-deps.sh)";
        ASSERT_EQ(QProcess::execute(compiler, {schemas}), 0);
        QFile keyfile(settings + "/keyfile");
        ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
        keyfile.write(userValues);
        keyfile.close();
        // Before GIO's first use: it reads these once per process.
        qputenv("GSETTINGS_SCHEMA_DIR", schemas.toUtf8());
        // With this backend GIO does not read the real session's dconf values.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Static because the suite's set-up and tear-down are; a pointer, so that the folder is
    // removed at tear-down and not at program exit.
    static QTemporaryDir* dir;
};

QTemporaryDir* GioDesktopKeybindingsTest::dir = nullptr;

} // namespace

TEST_F(GioDesktopKeybindingsTest, ReadsStoredValuesDefaultsAndNothingForWhatIsNotInstalled)
{
    const GioDesktopKeybindings gio;
    struct Case {
        const char* schema;
        const char* key;
        // No value means that the schema or the key is not installed, which is different from an
        // empty list, a key with no binding. GIO aborts the process when asked for either one that
        // is missing, so those cases also need a check beforehand.
        std::optional<QStringList> want;
    };
    // The terminal key holds a single string and not an array, and still comes back as a list of
    // one.
    const Case cases[] = {
        {"org.gnome.shell.keybindings", "toggle-application-view", QStringList{"<Super>x"}},
        {"org.gnome.shell.keybindings", "toggle-message-tray", QStringList{"<Super>v", "<Super>m"}},
        {"org.gnome.settings-daemon.plugins.media-keys", "terminal", QStringList{"<Primary><Alt>Return"}},
        {"org.gnome.settings-daemon.plugins.media-keys", "screensaver", QStringList{"<Super>l"}},
        {"org.gnome.shell.keybindings", "no-such-key", std::nullopt},
        {"org.example.not.installed", "terminal", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schema) + " " + c.key);
        EXPECT_EQ(gio.accelerators(QString::fromUtf8(c.schema), QString::fromUtf8(c.key)), c.want);
    }
}

TEST_F(GioDesktopKeybindingsTest, ConflictsFollowTheUsersGnomeBindings)
{
    const GioDesktopKeybindings gio;
    const QString gnome = QStringLiteral("GNOME");
    EXPECT_EQ(HotkeyConflictDetector::conflict(QStringLiteral("Super + X"), gnome, &gio)->description,
              QStringLiteral("Список приложений"));
    // Super + A is the schema's default, but the user's Super + X replaces it, so the default no
    // longer conflicts.
    EXPECT_FALSE(HotkeyConflictDetector::conflict(QStringLiteral("Super + A"), gnome, &gio));
    // The stored <Primary><Alt>Return has to match the app's own spelling, with Ctrl for Primary
    // and ↩ for Return.
    EXPECT_EQ(HotkeyConflictDetector::conflict(QStringLiteral("Ctrl + Alt + ↩"), gnome, &gio)->description,
              QStringLiteral("Терминал"));
    EXPECT_FALSE(HotkeyConflictDetector::conflict(QStringLiteral("Ctrl + Alt + T"), gnome, &gio));
    // The user has not changed this key, so the conflict comes from the schema's default.
    EXPECT_EQ(HotkeyConflictDetector::conflict(QStringLiteral("Super + L"), gnome, &gio)->description,
              QStringLiteral("Заблокировать экран"));
}
