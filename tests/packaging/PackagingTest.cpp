/*
 * Installs the build into a temporary prefix and checks what a desktop would see of it: the menu
 * entry, icons, AppStream file, window class and login entry. Helpers run outside tools to their
 * end, while AppProcess keeps the app running inside the throwaway folders of an AppHome and
 * Display finds its window on the X server. The Installed fixture shares one prefix among its
 * tests; ReleaseCopy builds on it, packing and unpacking a release archive for each test. An
 * AppHome has to outlive the AppProcess that uses it, since its folders vanish with it.
 */
#include "platform/xdg/XdgAutostartLoginItem.h"

#include "support/ChildProcesses.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The stem shared by the entry, the AppStream file, the icons and the autostart entry; the build
// passes it in.
const QString id = QStringLiteral(ZK_DESKTOP_ID);

// An exit code of -1 stands for a program that did not start, crashed or ran out of time, so
// comparing with 0 covers these cases too.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends. A tool that is not installed takes the same path as a timeout:
// waitForFinished() returns false, and the result carries -1 and a message with the program's
// name.
Finished run(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 90000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        result.err = "did not finish: " + program.toUtf8();
        return result;
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A file that is missing or cannot be opened reads as empty, the same as a file without content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The keys of an entry's [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString& path)
{
    // Values stay raw, without unquoting or trimming, so Exec can be compared with its quoted
    // form. If a key occurs twice, the later line wins.
    QMap<QString, QString> keys;
    bool inMain = false;
    for (const QString& line : QString::fromUtf8(readFile(path)).split('\n')) {
        if (line.startsWith('[')) {
            // Another group's header ends the main one, which keeps the Name or Exec of a desktop
            // action from replacing the entry's own.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        // Split at the first equals sign only: Exec=a b=c gives the key Exec and the value "a
        // b=c". Lines without a sign, or with nothing before it, are skipped.
        const qsizetype eq = line.indexOf('=');
        if (inMain && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

QList<int> declaredIconSizes()
{
    QList<int> sizes;
    // The build passes the sizes as one comma-separated text, so "16,48" becomes 16 and 48.
    for (const QString& size : QStringLiteral(ZK_ICON_SIZES).split(','))
        sizes.append(size.toInt());
    return sizes;
}

QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden is needed because the app's files lie below .config and .local, which the iterator
    // would otherwise not enter. Folders themselves are not listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order; sorting makes two lists comparable.
    files.sort();
    return files;
}

// The hicolor theme's folders: an icon anywhere else is not found by the desktop.
QStringList hicolorFolders()
{
    for (const QString& line : QString::fromUtf8(readFile("/usr/share/icons/hicolor/index.theme")).split('\n'))
        if (line.startsWith("Directories="))
            return line.mid(int(strlen("Directories="))).split(',');
    // Reached when the theme's index is missing or has no such line; the caller asserts on the
    // empty list to tell this from a wrong icon folder.
    return {};
}

// ----- The app in its own process, with a home folder of its own

class AppHome {
public:
    // The XDG rules want a runtime folder that only its owner can enter, so it is made here with
    // mode 0700. The home folder is only named, not created.
    AppHome()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return home() + "/.config"; }
    QString data() const { return home() + "/.local/share"; }
    QString runtime() const { return m_dir.path() + "/runtime"; }
    QString autostartEntry() const { return config() + "/autostart/" + id + ".desktop"; }
    QProcessEnvironment environment() const
    {
        // Starts from the test's own environment, so DISPLAY and PATH still reach the app; the
        // inserts then replace whatever would lead it to the real user's folders.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_DATA_HOME", data());
        env.insert("XDG_CACHE_HOME", home() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", runtime());
        // Nothing answers there: the app starts signed out, with its first-run window.
        env.insert("ZQ_API_BASE", "http://127.0.0.1:9/api");
        // Display can only find X11 windows, so the app must not choose Wayland.
        env.insert("QT_QPA_PLATFORM", "xcb");
        // waitForLog() reads the app's log lines, and debug lines are among those this rule turns
        // on.
        env.insert("QT_LOGGING_RULES", "app.zerbkorvel.*.debug=true");
        return env;
    }

private:
    QTemporaryDir m_dir;
};

class AppProcess {
public:
    // Stops the app at the end of the scope, also when a failed ASSERT leaves the test early.
    // Declare it after its AppHome, so that the app is gone before its folders are removed.
    ~AppProcess() { stop(); }
    bool start(const QString& program, const QStringList& arguments, const AppHome& home)
    {
        m_process.setProcessEnvironment(home.environment());
        ChildProcesses::endWithThisProcess(m_process);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    qint64 pid() const { return m_process.processId(); }
    // Sends one line to the app's standard input. QProcess buffers it, and with no event loop
    // running here it goes out during a later wait such as the one in waitForLog().
    void write(const QByteArray& line) { m_process.write(line + '\n'); }
    // Waits for a line of the log that contains `text`.
    bool waitForLog(const QByteArray& text, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // The log is kept across calls, so a text cut in two by separate reads is still found;
            // a line that came before this call counts as well.
            m_log += m_process.readAllStandardError();
            if (m_log.contains(text))
                return true;
            // Checked after reading, so words the app wrote just before it ended are still found.
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Waits on standard output, QProcess's default channel, while the log comes on
            // standard error. The short limit is what brings the loop back to read it.
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    const QByteArray& log() const { return m_log; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks politely first and allows five seconds for an orderly end before killing.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// WM_CLASS of a viewable window of the process on the test display, searched depth
// first (a window manager would have reparented it).
class Display {
public:
    // Connects to the server named by DISPLAY. xcb_connect() returns an object even on failure,
    // which is why ok() asks for the error and the destructor disconnects in either case.
    Display() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(m_connection); }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

    // Searches the tree again every 100 ms, because a program just started has no window yet.
    // Gives nothing once the time is up.
    std::optional<QByteArray> windowClassOf(qint64 pid, int timeoutMs)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (auto found = search(root, pid))
                return found;
            QThread::msleep(100);
        }
        return std::nullopt;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // The 0 makes the server create an atom it does not know yet, so the name is usable even
        // before the app sets the property. xcb hands replies over to the caller, hence the
        // free().
        auto* reply = xcb_intern_atom_reply(m_connection,
                                            xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        // The length counts units of four bytes, so up to 4096 bytes are read. A property that is
        // absent or of another type gives an empty value.
        auto* reply = xcb_get_property_reply(m_connection,
                                             xcb_get_property(m_connection, 0, window, name, type, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }
    std::optional<QByteArray> search(xcb_window_t parent, qint64 pid)
    {
        auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        // The window may have closed since its parent was listed; that counts as nothing found,
        // not as an error.
        if (!tree)
            return std::nullopt;
        std::optional<QByteArray> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t window = children[i];
            auto* attributes =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            // A window is viewable only if its ancestors are mapped too, so a branch can be
            // dropped at its first window that is not.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            const QByteArray pidValue = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            const QByteArray wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            // The process id is one 32-bit number, hence exactly four bytes. Both properties must
            // sit on the same window; a window with the right id but no class is searched further
            // down instead.
            if (pidValue.size() == 4 && *reinterpret_cast<const quint32*>(pidValue.constData()) == quint32(pid) &&
                !wmClass.isEmpty())
                found = wmClass;
            else
                found = search(window, pid);
        }
        // The child list points into this reply, so it is freed only after the loop.
        free(tree);
        return found;
    }

    xcb_connection_t* m_connection;
};

// ----- An installed prefix, made once per test process

class Installed : public ::testing::Test {
protected:
    // gtest runs this before the first test of each suite. ReleaseCopy inherits it and so gets a
    // fresh install for its own tests. The result is only stored; SetUp() judges it.
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<QTemporaryDir>();
        // A blank in the prefix: the entry's Exec must be quoted for it.
        s_prefix = s_root->path() + "/pre fix";
        // Stripped, as the release is made from it below and packs faster so.
        s_install = run(ZK_CMAKE_COMMAND, {"--install", ZK_BUILD_DIR, "--prefix", s_prefix, "--strip"});
    }
    static void TearDownTestSuite() { s_root.reset(); }
    void SetUp() override
    {
        // Asserted for each test, so that a failed install stops each one before its body, with
        // the installer's own output as the message.
        ASSERT_EQ(s_install.exitCode, 0) << s_install.out.toStdString() << s_install.err.toStdString();
    }

    static QString program() { return s_prefix + "/bin/zerbkorvel"; }
    static QString share() { return s_prefix + "/share"; }
    static QString entryPath() { return share() + "/applications/" + id + ".desktop"; }
    static QString metainfoPath() { return share() + "/metainfo/" + id + ".metainfo.xml"; }

    // Static, because gtest makes a new fixture object for each test while the installed prefix is
    // to be shared.
    static inline std::unique_ptr<QTemporaryDir> s_root;
    static inline QString s_prefix;
    static inline Finished s_install;
};

TEST_F(Installed, TheDesktopsValidatorsPassTheEntryAndTheAppStreamFile)
{
    const Finished entry = run("desktop-file-validate", {entryPath()});
    EXPECT_EQ(entry.exitCode, 0) << "desktop-file-validate (scripts/install-deps.sh): " << entry.out.toStdString()
                                 << entry.err.toStdString();
    // The validator can print warnings and still exit with 0; those fail the test too.
    EXPECT_TRUE(entry.out.trimmed().isEmpty()) << entry.out.toStdString();
    // Without network access, so the result does not depend on whether linked pages can be
    // reached.
    const Finished metainfo = run("appstreamcli", {"validate", "--no-net", metainfoPath()});
    EXPECT_EQ(metainfo.exitCode, 0) << "appstreamcli (scripts/install-deps.sh): " << metainfo.out.toStdString()
                                    << metainfo.err.toStdString();
}

TEST_F(Installed, TheEntryStartsTheInstalledProgramAndNamesItsIconAtEverySize)
{
    const QMap<QString, QString> entry = desktopEntry(entryPath());
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Name"), "ZerbKorvel");
    // The prefix contains a blank, so this passes only if the installer quotes the path just as
    // the app does for its login entry.
    EXPECT_EQ(entry.value("Exec"), XdgAutostartLoginItem::execLine(program()));
    EXPECT_EQ(entry.value("Terminal"), "false");
    EXPECT_EQ(entry.value("Categories"), "Utility;Accessibility;");
    // KWin grants its fake-input keyboard to the program the entry names.
    EXPECT_EQ(entry.value("X-KDE-Wayland-Interfaces"), "org_kde_kwin_fake_input,org_kde_plasma_window_management");
    EXPECT_FALSE(entry.value("Comment").isEmpty());
    EXPECT_TRUE(QFileInfo(program()).isExecutable());

    const QString icon = entry.value("Icon");
    ASSERT_EQ(icon, id);
    const QStringList themeFolders = hicolorFolders();
    ASSERT_FALSE(themeFolders.isEmpty()) << "no hicolor theme (hicolor-icon-theme, scripts/install-deps.sh)";
    const QList<int> sizes = declaredIconSizes();
    // Guards the list itself: an empty or cut-down one would let the loop below pass with little
    // checked.
    ASSERT_EQ(sizes.first(), 16);
    ASSERT_EQ(sizes.last(), 512);
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        // Size 48 gives 48x48/apps, spelled as in the theme's index.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        EXPECT_TRUE(themeFolders.contains(folder)) << folder.toStdString();
        const QImage image(share() + "/icons/hicolor/" + folder + "/" + icon + ".png");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        // The mark itself: opaque paint around the bars' transparent holes.
        EXPECT_EQ(qAlpha(image.pixel(size / 16, size / 2)), 255);
        // Both samples scale with the icon. At 16 pixels the opaque one is (1, 8) and the hole
        // int(7.77) = 7, so (7, 8); at 512 they are (32, 256) and (248, 256). The limit of 64
        // instead of 0 leaves room for smoothed edges in small sizes.
        EXPECT_LT(qAlpha(image.pixel(int(size * 8.75 / 18), size / 2)), 64);
    }
    const QString scalable = share() + "/icons/hicolor/scalable/apps/" + icon + ".svg";
    EXPECT_TRUE(themeFolders.contains("scalable/apps"));
    EXPECT_TRUE(QSvgRenderer(scalable).isValid()) << scalable.toStdString();

    // The AppStream file belongs to this entry and this program.
    const QByteArray metainfo = readFile(metainfoPath());
    EXPECT_TRUE(metainfo.contains("<id>" + id.toUtf8() + "</id>"));
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + id.toUtf8() + ".desktop</launchable>"));
    EXPECT_TRUE(metainfo.contains("<binary>" + QFileInfo(program()).fileName().toUtf8() + "</binary>"));
}

TEST_F(Installed, TheInstalledProgramStartsFromThePrefixWithTheEntrysWindowClass)
{
    Display display;
    ASSERT_TRUE(display.ok()) << "no X display (run under scripts/with-test-servers.sh)";
    // Desktops match a window to its menu entry by this key, so it must equal the class the
    // running program really sets.
    const QString wmClass = desktopEntry(entryPath()).value("StartupWMClass");
    ASSERT_FALSE(wmClass.isEmpty());

    AppHome home;
    AppProcess app;
    ASSERT_TRUE(app.start(program(), {}, home));
    const std::optional<QByteArray> windowClass = display.windowClassOf(app.pid(), 60000);
    ASSERT_TRUE(windowClass) << "no window of the installed program\n" << app.log().toStdString();
    // Shows that the process is the installed file itself and not another program it started or
    // was redirected to.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(app.pid())).symLinkTarget(), program());
    // WM_CLASS is the instance name and the class name, each ending in a NUL.
    const QList<QByteArray> parts = windowClass->split('\0');
    ASSERT_GE(parts.size(), 2) << windowClass->toStdString();
    EXPECT_EQ(QString::fromUtf8(parts[1]), wmClass);
}

// A copy moved elsewhere, prefix and all, still finds its own files.
TEST_F(Installed, AMovedPrefixPutsItsOwnEntryAndIconInTheMenu)
{
    QTemporaryDir moved;
    const QString prefix = moved.path() + "/elsewhere";
    // The target does not exist yet, so cp makes the copy under that very name instead of putting
    // it inside. The original stays for the other tests.
    ASSERT_EQ(run("cp", {"-a", s_prefix, prefix}).exitCode, 0);
    AppHome home;
    const Finished install = run(prefix + "/bin/zerbkorvel", {"--install-desktop-entry"}, home.environment());
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const QString entry = home.data() + "/applications/" + id + ".desktop";
    // The path must come from where the program runs now; one fixed at install time would name the
    // old prefix.
    EXPECT_EQ(desktopEntry(entry).value("Exec"), XdgAutostartLoginItem::execLine(prefix + "/bin/zerbkorvel"));
    EXPECT_EQ(readFile(home.data() + "/icons/hicolor/48x48/apps/" + id + ".png"),
              readFile(prefix + "/share/icons/hicolor/48x48/apps/" + id + ".png"));
}

// ----- A release copy made by the release script from the installed program

class ReleaseCopy : public Installed {
protected:
    void SetUp() override
    {
        Installed::SetUp();
        // The installed layout with the app built with the release test key in place of
        // the installed program: the script packs only a program that checks its releases.
        const QString keyed = m_dir.path() + "/keyed";
        // The program is swapped in a copy, as the shared prefix must stay as installed for the
        // tests that follow.
        ASSERT_EQ(run("cp", {"-a", s_prefix, keyed}).exitCode, 0);
        // QFile::copy() does not overwrite, so the old program has to go first.
        ASSERT_TRUE(QFile::remove(keyed + "/bin/zerbkorvel"));
        ASSERT_TRUE(QFile::copy(ZK_KEYED_APP_PATH, keyed + "/bin/zerbkorvel"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // xz reads its options from this variable: fastest preset, all cores. The archive grows,
        // but it is packed anew for each test.
        env.insert("XZ_OPT", "-0 -T0");
        const Finished release =
            run("/bin/bash",
                {ZK_MAKE_RELEASE_SCRIPT, "--signer", ZK_SIGN_TOOL, "--published-at", "2026-01-01T00:00:00Z",
                 keyed + "/bin/zerbkorvel", ZK_RELEASE_TEST_KEY, m_dir.path() + "/out"},
                env);
        ASSERT_EQ(release.exitCode, 0) << release.err.toStdString();
        const QStringList archives = QDir(m_dir.path() + "/out").entryList({"*.tar.xz"});
        // The script chooses the archive's name, so it is looked up, and exactly one must be
        // there.
        ASSERT_EQ(archives.size(), 1);
        m_archive = m_dir.path() + "/out/" + archives.first();
        QDir().mkpath(m_dir.path() + "/apps");
        const Finished unpack = run("tar", {"-xJf", m_archive, "-C", m_dir.path() + "/apps"});
        ASSERT_EQ(unpack.exitCode, 0) << unpack.err.toStdString();
    }
    // In the unpacked release the program lies directly in this folder, not in a bin folder as in
    // the prefix.
    QString copy() const { return m_dir.path() + "/apps/ZerbKorvel"; }

    QTemporaryDir m_dir;
    QString m_archive;
};

TEST_F(ReleaseCopy, TheArchiveCarriesTheEntryAndIconsAndTheCopyPutsThemInTheMenu)
{
    const Finished listing = run("tar", {"-tJf", m_archive});
    // The listing ends in a newline, which would otherwise add an empty name.
    const QStringList files = QString::fromUtf8(listing.out).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(files.contains("ZerbKorvel/share/applications/" + id + ".desktop"));
    EXPECT_TRUE(files.contains("ZerbKorvel/share/metainfo/" + id + ".metainfo.xml"));
    EXPECT_TRUE(files.contains("ZerbKorvel/share/icons/hicolor/scalable/apps/" + id + ".svg"));
    for (const int size : declaredIconSizes())
        EXPECT_TRUE(
            files.contains(QStringLiteral("ZerbKorvel/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id)))
            << size;

    AppHome home;
    // Taken before the app runs, so that only files it adds are compared with its report.
    const QStringList before = filesUnder(home.home());
    const Finished install = run(copy() + "/zerbkorvel", {"--install-desktop-entry"}, home.environment());
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    // It says what it wrote, and wrote nothing else.
    QStringList reported;
    for (const QString& line : QString::fromUtf8(install.out).split('\n', Qt::SkipEmptyParts)) {
        ASSERT_TRUE(line.startsWith("wrote ")) << line.toStdString();
        // Drops the six characters of "wrote " and keeps the path, blanks included.
        reported.append(line.mid(6));
    }
    reported.sort();
    QStringList added = filesUnder(home.home());
    for (const QString& file : before)
        added.removeOne(file);
    // Equal lists catch both mistakes: a file written without a word, and one reported but not
    // there.
    EXPECT_EQ(added, reported);

    const QString entry = home.data() + "/applications/" + id + ".desktop";
    EXPECT_TRUE(reported.contains(entry));
    EXPECT_EQ(desktopEntry(entry).value("Exec"), XdgAutostartLoginItem::execLine(copy() + "/zerbkorvel"));
    const Finished validate = run("desktop-file-validate", {entry});
    EXPECT_EQ(validate.exitCode, 0) << validate.out.toStdString();
    for (const int size : declaredIconSizes()) {
        const QString icon = QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png").arg(home.data()).arg(size).arg(id);
        EXPECT_TRUE(reported.contains(icon)) << icon.toStdString();
        EXPECT_EQ(QImage(icon).size(), QSize(size, size)) << icon.toStdString();
    }
}

TEST_F(ReleaseCopy, TheLoginEntryNamesTheCopyAndFollowsItWhenItMoves)
{
    // One home for all three runs below, so each finds the autostart entry the one before it left.
    AppHome home;
    {
        AppProcess app;
        ASSERT_TRUE(app.start(copy() + "/zerbkorvel", {"--driver-commands"}, home));
        app.write("login item on");
        // The entry is read only after this line has been logged. The scope then ends the app, so
        // the copy is not running when it is moved.
        ASSERT_TRUE(app.waitForLog("Driver command: launch at login on", 60000)) << app.log().toStdString();
    }
    EXPECT_EQ(desktopEntry(home.autostartEntry()).value("Exec"),
              XdgAutostartLoginItem::execLine(copy() + "/zerbkorvel"));

    // The copy moves (an update, or the user); its next start points the entry at it.
    const QString moved = m_dir.path() + "/moved apps/ZerbKorvel";
    // rename() does not create the target's parent folder. The blank in its name makes the new
    // path need quoting as well.
    QDir().mkpath(QFileInfo(moved).path());
    ASSERT_TRUE(QDir().rename(copy(), moved));
    const QString expected = XdgAutostartLoginItem::execLine(moved + "/zerbkorvel");
    {
        AppProcess app;
        // Started without driver commands: the start alone has to correct the entry.
        ASSERT_TRUE(app.start(moved + "/zerbkorvel", {}, home));
        QElapsedTimer timer;
        timer.start();
        // Polls the file, as the app rewrites it at some point during its start; the check after
        // the loop reports a timeout.
        while (desktopEntry(home.autostartEntry()).value("Exec") != expected && timer.elapsed() < 60000)
            QThread::msleep(100);
        EXPECT_EQ(desktopEntry(home.autostartEntry()).value("Exec"), expected) << app.log().toStdString();
    }

    // The build tree neither takes the entry over nor writes one of its own.
    const QByteArray entryBefore = readFile(home.autostartEntry());
    {
        AppProcess app;
        ASSERT_TRUE(app.start(ZK_APP_PATH, {"--driver-commands"}, home));
        app.write("login item on");
        // The same command that switched the item on for the copy is answered with off here, which
        // also tells the test that it has been handled.
        ASSERT_TRUE(app.waitForLog("Driver command: launch at login off", 60000)) << app.log().toStdString();
    }
    EXPECT_EQ(readFile(home.autostartEntry()), entryBefore);
}

} // namespace
