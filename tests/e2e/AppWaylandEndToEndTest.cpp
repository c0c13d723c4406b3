// The built application dictating into native Wayland windows of a headless sway or KWin
// session (tests/e2e/in-sway-session.sh, in-kwin-session.sh): the text lands exactly, the
// user's Wayland clipboard (and primary, where the compositor hands it over) is the same
// afterwards, and the context sent with each dictation names the window in front.
#include "e2e/AppUnderTest.h"

#include "../platform/wayland/WaylandTestPrograms.h"
#include "audio/PulseTestServer.h"
#include "platform/wayland/WaylandKeyboardChoice.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool inSway()
{
    return !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

bool inKWin()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE") &&
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// What a Wayland program pasting from the clipboard (or primary) sees: the types on
// offer, and the bytes of one of them.
struct WaylandSelection {
    QStringList types;
    QByteArray bytes;
    bool operator==(const WaylandSelection&) const = default;
};

WaylandSelection readWaylandSelection(const QString& type, bool primary)
{
    const QStringList flag = primary ? QStringList{QStringLiteral("--primary")} : QStringList{};
    WaylandSelection out;
    out.types = QString::fromUtf8(run(QStringLiteral("wl-paste"), flag + QStringList{QStringLiteral("--list-types")}))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.types.sort();
    out.bytes = run(QStringLiteral("wl-paste"),
                    flag + QStringList{QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    return out;
}

std::string describe(const WaylandSelection& s)
{
    return (s.types.join(QLatin1Char(',')) + QStringLiteral(" / ") + QString::number(s.bytes.size()) +
            QStringLiteral(" bytes: ") + QString::fromUtf8(s.bytes.left(80)))
        .toStdString();
}

// Puts bytes of one type on the Wayland clipboard as another program copies them, and
// waits until they are there.
void copyBytesToWayland(const QByteArray& bytes, const QString& type)
{
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type});
    ASSERT_TRUE(copy.waitForStarted(5000));
    copy.write(bytes);
    copy.closeWriteChannel();
    // wl-copy goes on serving in the background; the foreground one ends at once.
    ASSERT_TRUE(copy.waitForFinished(5000));
    ASSERT_TRUE(waitFor([&] { return readWaylandSelection(type, false).bytes == bytes; }, 5000));
}

QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The focused window as sway's IPC names it: app id and title.
std::optional<std::pair<QString, QString>> swayFocused()
{
    const QJsonObject tree =
        QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}))
            .object();
    std::function<std::optional<std::pair<QString, QString>>(const QJsonObject&)> find =
        [&find](const QJsonObject& node) -> std::optional<std::pair<QString, QString>> {
        if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid")))
            return std::pair{node.value(QStringLiteral("app_id")).toString(),
                             node.value(QStringLiteral("name")).toString()};
        for (const char* key : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
                if (auto found = find(child.toObject()))
                    return found;
        return std::nullopt;
    };
    return find(tree);
}

struct ContextRow {
    QString raw, appName, bundleIdentifier, windowTitle;
};

// The context of every stored run, oldest first.
QList<ContextRow> storedContexts(const QString& databasePath)
{
    QList<ContextRow> rows;
    if (!QFileInfo::exists(databasePath))
        return rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT rawTranscript, contextAppName, contextBundleIdentifier, "
                                      "contextWindowTitle FROM PipelineHistoryEntry ORDER BY timestamp ASC"))) {
                while (q.next())
                    rows.append(
                        {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

enum class Window { foot, gedit };

struct WindowCase {
    const char* name;
    Window window;
};

class AppInWaylandWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override
    {
        if (!inSway() && !inKWin())
            GTEST_SKIP() << "needs a headless sway or KWin session (tests/e2e/in-*-session.sh)";
        if (GetParam().window == Window::foot && !inSway())
            GTEST_SKIP() << "foot runs in the sway session";
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_TRUE(TestEnvironment::requireSecretService());
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(lowLatency.ready()) << "the test microphone does not deliver audio at low latency";
    }
    void TearDown() override
    {
        app.stop();
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\nThe fake cloud's output:\n%s\n",
                         app.log().allLines().join('\n').constData(), cloud.output().allLines().join('\n').constData());
        signOutOfKeyring();
    }

    // `zerbkorvel --dictation <word>`, as the desktop's shortcut settings run it.
    bool dictationCommand(const char* word)
    {
        AppProcess command;
        if (!command.start(home, cloud.baseURL(), {QStringLiteral("--dictation"), QString::fromLatin1(word)}))
            return false;
        QProcess& process = command.log().process();
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    void dictate()
    {
        ASSERT_TRUE(dictationCommand("start"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.recordingFlagFile()); }, 10000))
            << "no recording began";
        spinFor(1200);
        ASSERT_TRUE(dictationCommand("stop"));
        ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(home.recordingFlagFile()); }, 10000))
            << "the recording did not end";
    }

    PulseTestServer::LowLatencyKeeper lowLatency;
    AppHome home;
    FakeCloudProcess cloud;
    AppProcess app;
    QTemporaryDir dir;
};

TEST_P(AppInWaylandWindow, ThreeDictationsLandExactlyKeepTheClipboardAndNameTheWindow)
{
    const WindowCase& c = GetParam();
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    QString error;
    ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
    home.setPreference(QStringLiteral("hasCompletedSetup"), true);
    ASSERT_TRUE(app.start(home, cloud.baseURL()));
    ASSERT_FALSE(app.waitForLog("Hotkey monitoring is on").isEmpty()) << "the application never came up";
    // The application's window comes up at start and takes the focus; the user then opens
    // the window they write in, which takes it.
    ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(app.pid()) != 0; }, 10000))
        << "the application showed no window";
    spinFor(500);

    const QString file =
        dir.filePath(c.window == Window::foot ? QStringLiteral("foot.txt") : QStringLiteral("gedit.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    std::unique_ptr<Program> target;
    QString appId;
    if (c.window == Window::foot) {
        // The terminal hands every byte to cat as it comes, no line editing in between.
        target = std::make_unique<Program>(QStringLiteral("foot"),
                                           QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                       QStringLiteral("stty -icanon -echo; cat > ") + file});
        appId = QStringLiteral("foot");
    } else {
        QStringList args{file};
        // The session bus of sway's test run is the caller's: a gedit of its own.
        if (inSway())
            args.prepend(QStringLiteral("--standalone"));
        target = std::make_unique<Program>(QStringLiteral("gedit"), args,
                                           QStringList{QStringLiteral("GDK_BACKEND=wayland")});
        appId = QStringLiteral("gedit");
    }
    ASSERT_TRUE(target->started());
    if (inSway()) {
        ASSERT_TRUE(waitFor([&] { return swayFocused() && swayFocused()->first == appId; }, 60000))
            << "the window never had the focus";
    } else {
        // Nothing here can ask KWin which window has the focus: the editor is up once it holds
        // its name on the session's bus, and its window is mapped and focused a moment later.
        ASSERT_TRUE(waitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.gnome.gedit"));
            },
            60000));
        spinFor(2000);
    }
    // The test's own keyboard saves the editor's text, as the user's Ctrl+S would.
    WaylandKeyboardChoice::Choice saver;
    if (c.window == Window::gedit) {
        saver =
            WaylandKeyboardChoice::make(WaylandKeyboardChoice::Session::fromEnvironment(QStringLiteral("e2e saver")),
                                        [] { return std::nullopt; }, {});
        ASSERT_TRUE(saver.keyboard);
    }

    struct Dictation {
        QString transcript;
        QByteArray clipboard;
        QString type;
    };
    const QString plain = QStringLiteral("text/plain;charset=utf-8");
    const Dictation dictations[] = {
        {QStringLiteral("Erster Satz auf Wayland."), "copied before, one", plain},
        {QStringLiteral("Zweiter: grün & blau? $HOME 'q' \"qq\" [x]."), pngBytes(), QStringLiteral("image/png")},
        {QStringLiteral("Третья фраза, до конца."), QStringLiteral("скопировано ранее, три ✓").toUtf8(), plain},
    };
    QByteArray expected;
    int landed = 0;
    int kept = 0;
    for (const Dictation& d : dictations) {
        SCOPED_TRACE(d.transcript.toStdString());
        ASSERT_TRUE(cloud.command("transcript " + d.transcript.toUtf8()));
        // Text as wl-copy offers it by default, in every text type; the image in its one.
        if (d.type == plain)
            ASSERT_NO_FATAL_FAILURE(copyToWayland(QString::fromUtf8(d.clipboard)));
        else
            ASSERT_NO_FATAL_FAILURE(copyBytesToWayland(d.clipboard, d.type));
        const WaylandSelection clipboardBefore = readWaylandSelection(d.type, false);
        // KWin's data-control hands over no primary selection.
        const QString primaryText = QStringLiteral("primary ") + d.transcript.left(8);
        WaylandSelection primaryBefore;
        if (inSway()) {
            ASSERT_NO_FATAL_FAILURE(copyToWayland(primaryText, true));
            primaryBefore = readWaylandSelection(plain, true);
        }

        ASSERT_NO_FATAL_FAILURE(dictate());
        // The application leaves a space after a sentence, ready for the next words.
        expected += d.transcript.toUtf8() + ' ';
        bool in = false;
        if (c.window == Window::foot) {
            in = waitFor([&] { return readFile(file) == expected; }, 15000);
        } else {
            const VirtualKeyCode s = saver.keyboard->keyCodeForCharacter(QLatin1Char('s')).value();
            in = saveUntilTheFileHolds(*saver.keyboard, s, file, expected);
        }
        EXPECT_TRUE(in) << "the window holds: " << readFile(file).toStdString();
        landed += in;

        // The restore comes a moment after the paste.
        WaylandSelection clipboardAfter, primaryAfter;
        const bool back = waitFor(
            [&] {
                clipboardAfter = readWaylandSelection(d.type, false);
                if (inSway())
                    primaryAfter = readWaylandSelection(plain, true);
                return clipboardAfter == clipboardBefore && primaryAfter == primaryBefore;
            },
            10000);
        EXPECT_TRUE(back) << "clipboard before: " << describe(clipboardBefore)
                          << "\nafter: " << describe(clipboardAfter) << "\nprimary before: " << describe(primaryBefore)
                          << "\nafter: " << describe(primaryAfter);
        kept += back;
    }
    EXPECT_EQ(landed, 3);
    EXPECT_EQ(kept, 3);

    // The context of each run names the Wayland window in front, and each upload said which
    // program it was.
    QList<ContextRow> rows;
    ASSERT_TRUE(waitFor([&] { return (rows = storedContexts(home.historyDatabase())).size() == 3; }, 10000))
        << rows.size() << " runs stored";
    QStringList sentApps;
    for (const QByteArray& line : cloud.output().allLines())
        if (line.startsWith("meta "))
            sentApps.append(
                QJsonDocument::fromJson(line.mid(5)).object().value(QStringLiteral("sourceApp")).toString());
    ASSERT_EQ(sentApps.size(), 3);
    const std::optional<std::pair<QString, QString>> front = inSway() ? swayFocused() : std::nullopt;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].raw.toStdString());
        EXPECT_FALSE(rows[i].appName.isEmpty());
        EXPECT_EQ(sentApps[i].toStdString(), rows[i].appName.toStdString());
        if (front) {
            EXPECT_EQ(rows[i].bundleIdentifier.toStdString(), front->first.toStdString());
            EXPECT_EQ(rows[i].windowTitle.toStdString(), front->second.toStdString());
        } else {
            EXPECT_TRUE(rows[i].bundleIdentifier.contains(appId)) << rows[i].bundleIdentifier.toStdString();
            EXPECT_TRUE(rows[i].windowTitle.contains(QFileInfo(file).fileName())) << rows[i].windowTitle.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, AppInWaylandWindow,
                         ::testing::Values(WindowCase{"foot", Window::foot}, WindowCase{"gedit", Window::gedit}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
