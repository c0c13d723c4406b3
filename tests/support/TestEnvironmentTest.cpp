/*
 * Gives the three variables known outer values, lets a ScopedXdgHome replace them in an inner
 * scope, and checks both the redirection and what is left after that scope. The process's own
 * values are set aside first and put back last, so later tests in the same executable see them
 * unchanged.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

#include <gtest/gtest.h>

namespace {

TEST(ScopedXdgHome, RedirectsHomeAndTheXdgFoldersAndRestoresThem)
{
    struct Variable {
        const char* name;
        std::optional<QByteArray> before; // none: unset
    };
    // One variable starts unset so that both ways of restoring are exercised: a value written back
    // and a variable removed again.
    const Variable cases[] = {{"HOME", QByteArray("/zk-outer-home")},
                              {"XDG_CONFIG_HOME", QByteArray("/zk-outer-config")},
                              {"XDG_DATA_HOME", std::nullopt}};
    QList<std::pair<QByteArray, std::optional<QByteArray>>> original;
    for (const Variable& v : cases) {
        original.append({v.name, qEnvironmentVariableIsSet(v.name) ? std::optional(qgetenv(v.name)) : std::nullopt});
        if (v.before)
            qputenv(v.name, *v.before);
        else
            qunsetenv(v.name);
    }
    {
        ScopedXdgHome home;
        const QString base = QDir(home.path()).canonicalPath();
        // canonicalPath() is empty for a folder that does not exist, and an empty base would let
        // the prefix check below accept any absolute path.
        ASSERT_FALSE(base.isEmpty());
        EXPECT_EQ(qEnvironmentVariable("HOME"), home.home());
        EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_HOME"), home.configHome());
        EXPECT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), home.dataHome());
        // What the code under test reads sees only the temporary folder.
        for (const QString& path : {QDir::homePath(), home.home(), home.configHome(), home.dataHome()}) {
            EXPECT_TRUE(QDir(path).exists()) << path.toStdString();
            // Both sides are canonical, so a symbolic link in the temporary path does not matter.
            // The added slash keeps a sibling such as /tmp/ab from passing as inside /tmp/a.
            EXPECT_TRUE(QDir(path).canonicalPath().startsWith(base + '/')) << path.toStdString();
        }
    }
    for (const Variable& v : cases) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(qEnvironmentVariableIsSet(v.name), v.before.has_value());
        if (v.before) {
            EXPECT_EQ(qgetenv(v.name), *v.before);
        }
    }
    for (const auto& [name, value] : original) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace
