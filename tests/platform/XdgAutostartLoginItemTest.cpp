/*
 * Checks how a login item is kept as an autostart entry: the quoting of its Exec line, the file's
 * text and mode, and the status read back from it. The tests that register give the item an entry
 * path inside a QTemporaryDir of their own, so the user's real autostart folder stays untouched.
 * The autostart subfolder is not made here, so registerItem() has to create it. Status follows the
 * file on disk, which is why rewriting the file by hand is enough to change it.
 */
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "platform/helpers/FilePermissionScope.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ItemStatus = LoginItemService::ItemStatus;

TEST(XdgAutostartLoginItem, ExecLineQuotesAsTheDesktopEntryRulesAsk)
{
    // Two layers of escaping add up. Quoting puts a backslash before a dollar sign, backtick,
    // double quote or backslash, and the entry's string rules then double each backslash. So $
    // ends up behind two backslashes, and one backslash in the path becomes four. A percent sign
    // is doubled because it would otherwise start a field code. The exec column holds raw strings,
    // exactly as the file has them.
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/zerbkorvel", R"("/usr/bin/zerbkorvel")"},
        {"/opt/Zerb Korvel/bin/app", R"("/opt/Zerb Korvel/bin/app")"},
        {"/home/a$b/`x`/\"q\"", R"("/home/a\\$b/\\`x\\`/\\"q\\"")"},
        {"/weird\\dir/app", R"("/weird\\\\dir/app")"},
        {"/100%/app", R"("/100%%/app")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgAutostartLoginItem::execLine(QString::fromUtf8(c.path)).toStdString(), c.exec) << c.path;
}

TEST(XdgAutostartLoginItem, RegisterWritesAnEntryForOurExecutableAndUnregisterRemovesIt)
{
    QTemporaryDir dir;
    const QString entry = dir.path() + "/autostart/app.zerbkorvel.ZerbKorvel.desktop";
    // The running test binary serves as the program, since registering a path that doesn't exist
    // fails.
    const QString exe = QCoreApplication::applicationFilePath();
    XdgAutostartLoginItem item(entry, exe, "ZerbKorvel");
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);

    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_EQ(item.status(), ItemStatus::Enabled);
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The newlines on both sides make this match a whole line, not the start of a longer one.
    EXPECT_TRUE(text.contains("\nExec=" + XdgAutostartLoginItem::execLine(exe) + "\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));

    ASSERT_TRUE(item.unregisterItem().ok());
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(item.unregisterItem().ok()) << "removing a missing entry succeeds";
}

TEST(XdgAutostartLoginItem, TheEntryIsPrivateWhateverTheUmask)
{
    // Has to come before registerItem(), because the umask counts at the moment the file is
    // created.
    PermissiveUmask umask;
    QTemporaryDir dir;
    const QString entry = dir.path() + "/autostart/app.zerbkorvel.ZerbKorvel.desktop";
    XdgAutostartLoginItem item(entry, QCoreApplication::applicationFilePath(), "ZerbKorvel");
    ASSERT_TRUE(item.registerItem().ok());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Written again over an existing entry, it stays private.
    ASSERT_TRUE(item.registerItem().ok());
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(XdgAutostartLoginItem, AnEntryForAnotherProgramOrSwitchedOffIsNotEnabled)
{
    QTemporaryDir dir;
    const QString entry = dir.path() + "/autostart/x.desktop";
    const QString exe = QCoreApplication::applicationFilePath();
    XdgAutostartLoginItem item(entry, exe, "ZerbKorvel");
    ASSERT_TRUE(item.registerItem().ok());

    const auto rewrite = [&](const QString& text) {
        // Closed and flushed when the lambda returns, so the next status() reads the new text.
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    rewrite("[Desktop Entry]\nType=Application\nExec=/usr/bin/something-else\n");
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);
    // Exec names our own program here and in the next text, so comparing Exec alone would give
    // Enabled.
    rewrite("[Desktop Entry]\nExec=" + XdgAutostartLoginItem::execLine(exe) + "\nHidden=true\n");
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);
    rewrite("[Desktop Entry]\nExec=" + XdgAutostartLoginItem::execLine(exe) + "\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);
}

TEST(XdgAutostartLoginItem, RegisteringAMissingExecutableFails)
{
    QTemporaryDir dir;
    XdgAutostartLoginItem item(dir.path() + "/autostart/x.desktop", dir.path() + "/no-such-binary", "ZerbKorvel");
    EXPECT_FALSE(item.registerItem().ok());
    EXPECT_EQ(item.status(), ItemStatus::NotRegistered);
}

} // namespace
