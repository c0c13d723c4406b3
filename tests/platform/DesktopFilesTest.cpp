/*
 * Checks, on real files in temporary folders, how the program's kind of location is recognised and
 * how its path gets into the desktop files that start it. ProgramLocation sorts an executable path
 * into release copy, installed program or build tree; DesktopEntryInstaller puts icons and an
 * adapted menu entry into a data folder; XdgAutostartLoginItem looks after the autostart entry.
 * Expected Exec lines come from XdgAutostartLoginItem::execLine, so quoting is not spelled out
 * here. A build tree has an empty launchable path, and the autostart cases pass an empty
 * executable for it.
 */
#include "platform/xdg/DesktopEntryInstaller.h"
#include "platform/xdg/ProgramLocation.h"
#include "platform/xdg/XdgAutostartLoginItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Base name of the entry and of its icons, and also the value of the entry's Icon key; the three
// have to agree for a desktop to find the icon.
const QString id = QStringLiteral("app.zerbkorvel.ZerbKorvel");

// Creates missing parent folders and replaces an existing file. It returns void because
// ASSERT_TRUE needs that; a failed open ends only this helper, and the calling test goes on with
// the failure recorded. Without permissions given, the file keeps the mode it was created with.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (permissions)
        f.setPermissions(permissions);
}

// A missing file reads as empty, so tests for absence use QFile::exists or filesUnder instead.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Paths are relative to the root and sorted, because QDirIterator promises no order. Hidden files
// are included so that a leftover dot file shows up too; a root that does not exist gives an empty
// list.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

constexpr QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

TEST(ProgramLocation, TellsReleaseCopiesInstalledProgramsAndBuildTreesApart)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/apps/ZerbKorvel/zerbkorvel", "x", executable);
    // What surrounds the program differs in the three layouts: a VERSION file beside it in the
    // release copy, a bin folder around it in the prefix, and a CMakeFiles folder beside it in the
    // build tree.
    writeFile(root + "/apps/ZerbKorvel/VERSION", "1.0.0\n");
    writeFile(root + "/prefix/bin/zerbkorvel", "x", executable);
    writeFile(root + "/build/Sources/zerbkorvel", "x", executable);
    QDir().mkpath(root + "/build/Sources/CMakeFiles/zerbkorvel.dir");
    struct Case {
        QString program;
        ProgramLocation::Kind kind;
        // For a release copy this is the share folder beside the program; for the other two it is
        // the one beside the program's folder, so /prefix/bin/zerbkorvel gives /prefix/share.
        QString dataFolder;
        bool launchable;
    } cases[] = {
        {root + "/apps/ZerbKorvel/zerbkorvel", ProgramLocation::Kind::releaseCopy, root + "/apps/ZerbKorvel/share",
         true},
        {root + "/prefix/bin/zerbkorvel", ProgramLocation::Kind::installed, root + "/prefix/share", true},
        {root + "/build/Sources/zerbkorvel", ProgramLocation::Kind::buildTree, root + "/build/share", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const ProgramLocation location(c.program);
        EXPECT_EQ(location.kind(), c.kind);
        EXPECT_EQ(location.executable(), c.program);
        EXPECT_EQ(location.dataFolder(), c.dataFolder);
        // A program that should not be started from a desktop file gives an empty path here, while
        // executable() still names it.
        EXPECT_EQ(location.launchable(), c.launchable ? c.program : QString());
    }
}

// A copy's share folder as the release carries it.
struct CopyFixture {
    QTemporaryDir dir;
    // The space in the folder name is deliberate: in an Exec line an unquoted blank would split
    // the path into two arguments.
    QString data() const { return dir.path() + "/Zerb Korvel/share"; }
    QString home() const { return dir.path() + "/home/.local/share"; }
    // Only a path: the fixture creates no program there, and installing works without one.
    QString program() const { return dir.path() + "/Zerb Korvel/zerbkorvel"; }

    CopyFixture(bool withEntry = true, bool withIcons = true)
    {
        if (withEntry)
            writeFile(data() + "/applications/" + id + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=ZerbKorvel\nTryExec=zerbkorvel\nExec=zerbkorvel\n"
                      "Icon=" +
                          id.toUtf8() + "\n\n[Desktop Action quit]\nName=Quit\nExec=zerbkorvel --quit\n");
        // Without these the theme still holds the other program's icon, so the "no icon" case also
        // shows that an icon under another name does not count.
        if (withIcons) {
            writeFile(data() + "/icons/hicolor/16x16/apps/" + id + ".png", "png16");
            writeFile(data() + "/icons/hicolor/48x48/apps/" + id + ".png", "png48");
            writeFile(data() + "/icons/hicolor/scalable/apps/" + id + ".svg", "<svg/>");
        }
        // Someone else's icon in the same theme is not ours to copy.
        writeFile(data() + "/icons/hicolor/48x48/apps/org.example.Other.png", "other");
    }
};

TEST(DesktopEntryInstaller, WritesTheEntryAndIconsPointingAtTheCopyAndNothingElse)
{
    CopyFixture copy;
    const Result<QStringList> written = DesktopEntryInstaller::install(id, copy.data(), copy.program(), copy.home());
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    const QStringList expected{
        "icons/hicolor/16x16/apps/" + id + ".png",
        "icons/hicolor/48x48/apps/" + id + ".png",
        "icons/hicolor/scalable/apps/" + id + ".svg",
        "applications/" + id + ".desktop",
    };
    QStringList reported;
    // The installer reports full paths; made relative, they can be compared with a list that does
    // not depend on the temporary folder.
    for (const QString& path : written.value())
        reported.append(QDir(copy.home()).relativeFilePath(path));
    // In this order, a desktop that notices the new entry finds its icons already in place.
    EXPECT_EQ(reported, expected) << "icons first, the entry last";
    QStringList sorted = expected;
    sorted.sort();
    // Listing the whole target shows that the other program's icon was not copied and that no
    // temporary file stayed behind.
    EXPECT_EQ(filesUnder(copy.home()), sorted);
    EXPECT_EQ(readFile(copy.home() + "/icons/hicolor/48x48/apps/" + id + ".png"), "png48");

    const QString entry = QString::fromUtf8(readFile(copy.home() + "/applications/" + id + ".desktop"));
    // The line breaks on both sides demand the complete line, so an Exec with anything before or
    // after the expected command does not match.
    EXPECT_TRUE(entry.contains("\nExec=" + XdgAutostartLoginItem::execLine(copy.program()) + "\n"))
        << entry.toStdString();
    // TryExec holds a plain path and not a command line, so the path is expected as it is, blank
    // included, without execLine.
    EXPECT_TRUE(entry.contains("\nTryExec=" + copy.program() + "\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=" + id + "\n"));
    // Only the main group's keys name the program.
    EXPECT_TRUE(entry.contains("[Desktop Action quit]\nName=Quit\nExec=zerbkorvel --quit\n")) << entry.toStdString();
    // KWin's fake input and window list are asked for in the main group, though the copy's
    // entry does not.
    EXPECT_TRUE(entry.contains("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n\n[Desktop Action quit]"))
        << entry.toStdString();
}

// Names already in the list keep their order, blanks around them go, and only missing ones are
// appended: "org_kde_plasma_window_management, other" becomes
// "org_kde_plasma_window_management,other,org_kde_kwin_fake_input". A missing key is added after
// the main group's last line, before the blank line that parts it from the next group. Text
// without a final line break stays without one, and a missing Exec is not added.
TEST(DesktopEntryInstaller, TheEntryNamesKWinsInterfacesOnceBesideWhatElseItAsksFor)
{
    struct Case {
        const char* what;
        QString before;
        QString after;
    } cases[] = {
        {"not asked for", "[Desktop Entry]\nName=Z\nExec=zerbkorvel\n",
         "[Desktop Entry]\nName=Z\nExec=/opt/z\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n"},
        {"asked for already", "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\nExec=zerbkorvel",
         "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\nExec=/opt/z"},
        {"one asked for", "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\nExec=zerbkorvel",
         "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\nExec=/opt/z"},
        {"beside another", "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management, other\n",
         "[Desktop Entry]\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management,other,org_kde_kwin_fake_input\n"},
        {"in the main group only", "[Desktop Entry]\nName=Z\n\n[Desktop Action quit]\nX-KDE-Wayland-Interfaces=other\n",
         "[Desktop Entry]\nName=Z\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n\n[Desktop Action quit]\n"
         "X-KDE-Wayland-Interfaces=other\n"},
    };
    const QString exec = XdgAutostartLoginItem::execLine("/opt/z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString after = c.after;
        // The table writes the command as a bare /opt/z; here it becomes what execLine makes of
        // that path. Cases without an Exec line pass through unchanged.
        after.replace("Exec=/opt/z", "Exec=" + exec);
        EXPECT_EQ(DesktopEntryInstaller::pointedAt(c.before, "/opt/z").toStdString(), after.toStdString());
    }
}

TEST(DesktopEntryInstaller, AMissingEntryOrIconWritesNothing)
{
    struct Case {
        const char* what;
        bool entry, icons;
        const char* error;
    } cases[] = {
        {"no entry", false, true, "no desktop entry"},
        {"no icon", true, false, "no icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyFixture copy(c.entry, c.icons);
        const Result<QStringList> written =
            DesktopEntryInstaller::install(id, copy.data(), copy.program(), copy.home());
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().contains(c.error)) << written.error().toStdString();
        // Icons are written before the entry, so in the "no entry" case an empty target means that
        // no icon is left behind when the entry turns out to be missing.
        EXPECT_TRUE(filesUnder(copy.home()).isEmpty());
    }
}

TEST(DesktopEntryInstaller, InstallingOverItsOwnFilesKeepsThemWhole)
{
    // A program installed with the prefix ~/.local: its share folder is the target.
    CopyFixture copy;
    // Source and target are the same folder here, so each file is read from the very path it is
    // written to.
    const Result<QStringList> written = DesktopEntryInstaller::install(id, copy.data(), copy.program(), copy.data());
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    // Emptying the target before reading the source would leave this file with no bytes.
    EXPECT_EQ(readFile(copy.data() + "/icons/hicolor/16x16/apps/" + id + ".png"), "png16");
    EXPECT_TRUE(QString::fromUtf8(readFile(copy.data() + "/applications/" + id + ".desktop"))
                    .contains("\nExec=" + XdgAutostartLoginItem::execLine(copy.program()) + "\n"));
}

// The autostart entry at start: an entry that is on but starts another path follows the
// running program; everything else is left as it is.
TEST(XdgAutostartLoginItem, AnEntryThatStartsAnotherPathFollowsTheProgram)
{
    QTemporaryDir dir;
    const QString program = dir.path() + "/moved/ZerbKorvel/zerbkorvel";
    writeFile(program, "x", executable);
    // Nothing exists at this path any more, as after the folder was moved.
    const QString old = XdgAutostartLoginItem::execLine(dir.path() + "/ZerbKorvel/zerbkorvel");
    const QString current = XdgAutostartLoginItem::execLine(program);
    struct Case {
        const char* what;
        std::optional<QByteArray> before; // none: no entry
        // Empty for a program that runs from a build tree, as ProgramLocation::launchable() gives
        // it.
        QString executable;
        // The switched-off cases hold the old path too and still expect false: being off counts
        // for more than being out of date.
        bool rewritten;
    } cases[] = {
        {"moved copy", "[Desktop Entry]\nType=Application\nExec=" + old.toUtf8() + "\n", program, true},
        {"already ours", "[Desktop Entry]\nType=Application\nExec=" + current.toUtf8() + "\n", program, false},
        {"switched off", "[Desktop Entry]\nExec=" + old.toUtf8() + "\nHidden=true\n", program, false},
        {"switched off by GNOME", "[Desktop Entry]\nExec=" + old.toUtf8() + "\nX-GNOME-Autostart-enabled=false\n",
         program, false},
        {"no entry", std::nullopt, program, false},
        {"run from a build tree", "[Desktop Entry]\nType=Application\nExec=" + old.toUtf8() + "\n", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is named after the case ("moved copy" becomes moved-copy.desktop), so no case
        // sees an entry that an earlier one left.
        const QString entry = dir.path() + "/autostart/" + QString::fromLatin1(c.what).replace(' ', '-') + ".desktop";
        if (c.before)
            writeFile(entry, *c.before);
        XdgAutostartLoginItem item(entry, c.executable, "ZerbKorvel");
        EXPECT_EQ(item.followExecutable(), c.rewritten);
        if (c.rewritten) {
            EXPECT_TRUE(QString::fromUtf8(readFile(entry)).contains("\nExec=" + current + "\n"));
            EXPECT_EQ(item.status(), LoginItemService::ItemStatus::Enabled);
        } else if (c.before) {
            // Compared byte for byte, so even a rewrite with the same meaning would fail.
            EXPECT_EQ(readFile(entry), *c.before);
        } else {
            // Following the program must not switch autostart on for a user who has no entry.
            EXPECT_FALSE(QFile::exists(entry));
        }
    }
}

TEST(XdgAutostartLoginItem, ABuildTreeNeitherRegistersNorCountsAsEnabled)
{
    QTemporaryDir dir;
    const QString entry = dir.path() + "/autostart/" + id + ".desktop";
    XdgAutostartLoginItem item(entry, QString(), "ZerbKorvel");
    const Status status = item.registerItem();
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(status.error().contains("build folder")) << status.error().toStdString();
    EXPECT_FALSE(QFile::exists(entry));
    // An entry for an installed copy is neither taken for one of the build tree's nor
    // removed by it (a failed registration is followed by an unregistration).
    writeFile(entry, "[Desktop Entry]\nExec=\"\"\n");
    // An empty quoted command is the nearest thing to an item without an executable, and even that
    // must not count as its own.
    EXPECT_EQ(item.status(), LoginItemService::ItemStatus::NotRegistered);
    // Unregistering reports success although the file stays, so a caller cleaning up after a
    // failed registration sees no second error.
    EXPECT_TRUE(item.unregisterItem().ok());
    EXPECT_TRUE(QFile::exists(entry));
}

} // namespace
