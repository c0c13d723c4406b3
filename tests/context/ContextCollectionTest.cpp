/*
 * Runs the collection of context from a scripted desktop to the finished result, with a fake
 * window reader in place of the system and a fake model provider in place of the server. A test
 * sets the reader's state, lets the service read application, title, selection and screenshot,
 * then checks the returned fields together with the calls the fakes recorded. The last test skips
 * the service and drives the screenshot capture directly. Replies must be scripted before the
 * collection starts, because it has its result when it returns.
 */
#include "context/AppContextService.h"
#include "context/WindowScreenshot.h"
#include "support/FakeModelProvider.h"
#include "support/FakeWindowContextReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The process id equals the default owner in window(), and focusedWindow equals the number of the
// notes window in desktop(). Both links are used to find the editor's windows, so change these
// values together.
FrontmostApplication editor()
{
    FrontmostApplication app;
    app.processIdentifier = 4242;
    app.localizedName = QStringLiteral("Editor");
    app.bundleIdentifier = QStringLiteral("org.example.Editor");
    app.focusedWindow = 11;
    return app;
}

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The default owner is the editor's process id; a window of another program has to pass its own.
WindowListEntry window(quint32 id, QRectF bounds, QString name, qint64 pid = 4242)
{
    WindowListEntry e;
    e.windowNumber = id;
    e.ownerProcessIdentifier = pid;
    e.onScreen = true;
    e.bounds = bounds;
    e.name = std::move(name);
    return e;
}

// The editor in front with two windows of its own and one of another program.
FakeWindowContextReader::State desktop()
{
    FakeWindowContextReader::State s;
    s.frontmost = editor();
    s.title = QStringLiteral("  notes.txt\n— Editor ");
    // The frame equals the bounds of window 11, an overlap of 120000, while window 12 shares only
    // a 50 by 50 corner, 2500. Window 20 has the same bounds as 11 and stands first in the list,
    // so only its owner keeps it from being chosen.
    s.frame = QRectF(0, 0, 400, 300);
    s.selection = QStringLiteral("  two\nwords  ");
    s.windows = QList<WindowListEntry>{window(20, QRectF(0, 0, 400, 300), QStringLiteral("other"), 1),
                                       window(11, QRectF(0, 0, 400, 300), QStringLiteral("notes.txt — Editor")),
                                       window(12, QRectF(350, 250, 400, 300), QStringLiteral("palette"))};
    // Each picture has its own colour, so a decoded screenshot tells which source it came from.
    // Window 20 has no picture.
    s.windowImages = {{11, solid(400, 300, Qt::darkGreen)}, {12, solid(40, 30, Qt::red)}};
    s.screen = solid(800, 600, Qt::blue);
    return s;
}

// Skips the 23 characters of "data:image/jpeg;base64," and decodes the rest. Data that does not
// decode gives an invalid colour, whose green is 0, so a comparison with dark green (128) fails
// instead of crashing.
QColor decodedCentre(const QString& dataURL)
{
    const QImage image = QImage::fromData(QByteArray::fromBase64(dataURL.mid(23).toLatin1()), "JPEG");
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(SelectionSnapshot, KeepsTheSelectionAsMadeAndFallsBackToTheName)
{
    FakeWindowContextReader reader;
    const AppContextService service({}, {}, {}, {}, 0);
    // A reader with no state set and a null reader both give the empty snapshot.
    EXPECT_EQ(service.collectSelectionSnapshot(&reader), AppSelectionSnapshot{});
    EXPECT_EQ(service.collectSelectionSnapshot(nullptr), AppSelectionSnapshot{});

    FakeWindowContextReader::State s = desktop();
    reader.set(s);
    AppSelectionSnapshot snapshot = service.collectSelectionSnapshot(&reader);
    EXPECT_EQ(snapshot.appName, "Editor");
    EXPECT_EQ(snapshot.bundleIdentifier, "org.example.Editor");
    // The title is trimmed and its line feed becomes a space, but the selection below keeps its
    // spaces and line feed.
    EXPECT_EQ(snapshot.windowTitle, "notes.txt — Editor");
    EXPECT_EQ(snapshot.selectedText, "  two\nwords  ");

    // A title of nothing but white space counts as missing, so the application name takes its
    // place. A null selection becomes an absent value, not an empty one.
    s.title = QStringLiteral(" \n ");
    s.selection = QString();
    reader.set(s);
    snapshot = service.collectSelectionSnapshot(&reader);
    EXPECT_EQ(snapshot.windowTitle, "Editor");
    EXPECT_EQ(snapshot.selectedText, std::nullopt);
}

TEST(ContextCollection, WithoutAFrontmostApplication)
{
    FakeWindowContextReader reader;
    const AppContextService service(QStringLiteral("key"), QStringLiteral("http://127.0.0.1:9/v1"), {}, {}, 0);
    const AppContext context = service.collectContext(&reader);
    EXPECT_EQ(context.currentActivity, "You are dictating in an unrecognized context.");
    // The system prompt is filled in even though no request can be made without an application.
    EXPECT_EQ(context.contextSystemPrompt, AppContextService::defaultContextPrompt());
    EXPECT_EQ(context.screenshotError, "No frontmost application");
    // The optionals are tested for presence, so one check covers four fields that must all be
    // absent.
    EXPECT_FALSE(context.appName || context.windowTitle || context.screenshotDataURL || context.contextPrompt);
    EXPECT_EQ(reader.windowListReads(), 0);
}

TEST(ContextCollection, WithoutAKeyUsesTheFallbackSentenceButStillTakesTheScreenshot)
{
    FakeWindowContextReader reader;
    reader.set(desktop());
    // A key of only spaces counts as no key here, although the getter returns it unchanged.
    const AppContextService service(QStringLiteral("  "), QStringLiteral("http://127.0.0.1:9/v1"),
                                    QStringLiteral("\n  Mine.  \n"), {}, 0);
    const AppContext context = service.collectContext(&reader);
    EXPECT_EQ(context.windowTitle, "notes.txt — Editor");
    // Here the selection is put on one line, unlike in the selection snapshot, which keeps it as
    // made.
    EXPECT_EQ(context.selectedText, "two words");
    EXPECT_EQ(context.contextSystemPrompt, "Mine.");
    EXPECT_EQ(context.contextPrompt, std::nullopt);
    EXPECT_EQ(context.currentActivity,
              "Could not reliably infer a two-sentence summary for Editor from the screenshot and metadata.");
    ASSERT_TRUE(context.screenshotDataURL);
    EXPECT_EQ(context.screenshotMimeType, "image/jpeg");
    EXPECT_EQ(context.screenshotError, std::nullopt);
    // The window overlapping the focused frame most, of the editor's own.
    EXPECT_EQ(reader.capturedWindows(), QList<quint32>{11});
    // JPEG is lossy, so the colour is compared with a tolerance. Blue would mean the whole screen
    // was taken, red the palette window.
    const QColor centre = decodedCentre(*context.screenshotDataURL);
    EXPECT_NEAR(centre.green(), QColor(Qt::darkGreen).green(), 10);
}

TEST(ContextCollection, SummaryRequestWithTheScreenshotThenWithout)
{
    FakeModelProvider provider;
    ASSERT_TRUE(provider.listen());
    FakeWindowContextReader reader;
    reader.set(desktop());
    const AppContextService service(QStringLiteral("sk-1"), provider.baseURL(), {}, QStringLiteral("vision-m"), 0);

    // The image request fails, the text-only one answers.
    provider.scriptNext(FakeModelProvider::Reply::json(500, R"({"choices":[{"message":{"content":"x"}}]})"));
    // Replies are used in the order they were scripted. The first has a well-formed body with
    // usable content, so only its status 500 can make the service go on to the text-only request.
    provider.scriptNext(FakeModelProvider::Reply::content(QStringLiteral("A. B. C.")));
    const AppContext context = service.collectContext(&reader);
    const QList<FakeModelProvider::Request> sent = provider.completions();
    // Stops the test here if a request is missing, since both entries are indexed below.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-1");
    const QJsonObject first = sent[0].json().object();
    EXPECT_EQ(first.value("model").toString(), "vision-m");
    EXPECT_EQ(first.value("temperature").toDouble(), 0.2);
    // Message 0 is the system prompt and message 1 the user's. With a screenshot, the user's
    // content is an array holding the metadata at index 1 and the image at index 2.
    const QJsonArray parts = first.value("messages").toArray().at(1).toObject().value("content").toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts.at(2).toObject().value("image_url").toObject().value("url").toString(), *context.screenshotDataURL);
    const QString expectedMetadata = QStringLiteral(
        "App: Editor\nBundle ID: org.example.Editor\nWindow: notes.txt — Editor\nSelected text: two words");
    EXPECT_EQ(parts.at(1).toObject().value("text").toString(), expectedMetadata);
    const QJsonObject second = sent[1].json().object();
    // Without the image the content is a plain string, not an array with one part.
    EXPECT_TRUE(second.value("messages").toArray().at(1).toObject().value("content").isString());

    // The reply has three sentences and is cut to two.
    EXPECT_EQ(context.currentActivity, "A. B.");
    // The recorded prompt holds the model, the system prompt and the user's text. The image is not
    // mentioned in it, and the comparison is exact, so a changed blank line fails too.
    EXPECT_EQ(context.contextPrompt,
              QStringLiteral("Model: vision-m\n\n[System]\n") + AppContextService::defaultContextPrompt() +
                  QStringLiteral("\n[User]\nAnalyze the context and infer the user's current activity in exactly two "
                                 "sentences.\n\n") +
                  expectedMetadata);
}

TEST(ContextCollection, FailedSummaryGivesTheFallbackAndNoPrompt)
{
    FakeModelProvider provider;
    ASSERT_TRUE(provider.listen());
    // A reply of only white space counts as a failed summary even though the request itself
    // succeeds. It is scripted for every request, so an unwanted second attempt would be answered
    // and show up in the count.
    provider.scriptAlways(FakeModelProvider::Reply::content(QStringLiteral("  \n ")));
    FakeWindowContextReader reader;
    FakeWindowContextReader::State s = desktop();
    s.captureAllowed = false;
    reader.set(s);
    const AppContextService service(QStringLiteral("sk"), provider.baseURL(), {}, {}, 0);
    const AppContext context = service.collectContext(&reader);
    EXPECT_EQ(provider.completions().size(), 1); // no screenshot: one attempt
    // The sentence says "visible metadata" because no screenshot could be taken; with one it names
    // the screenshot as well.
    EXPECT_EQ(context.currentActivity,
              "Could not reliably infer a two-sentence summary for Editor from the visible metadata.");
    EXPECT_EQ(context.contextPrompt, std::nullopt);
    EXPECT_EQ(context.screenshotError, WindowScreenshot::permissionError);
    EXPECT_EQ(context.contextSystemPrompt, AppContextService::defaultContextPrompt());
}

TEST(ContextCollection, SummaryKeyIsNotSentToAPlainHttpAddressElsewhere)
{
    FakeWindowContextReader reader;
    reader.set(desktop());
    // Not loopback: the request is never made, so this cannot reach any server.
    const AppContextService service(QStringLiteral("sk"), QStringLiteral("http://192.0.2.1/v1"), {}, {}, 0);
    const AppContext context = service.collectContext(&reader);
    // Only the start is compared, as the ending depends on whether a screenshot was taken.
    EXPECT_TRUE(context.currentActivity.startsWith("Could not reliably infer"));
}

TEST(WindowCapture, StrategiesInOrder)
{
    const WindowScreenshot::Settings settings;
    // Each case changes a fresh desktop. "captured" lists the windows asked for in order,
    // including attempts that failed, and "screenReads" counts reads of the whole screen. A case
    // without an error expects a picture.
    struct Case {
        const char* name;
        std::function<void(FakeWindowContextReader::State&)> change;
        QList<quint32> captured;
        std::optional<QString> error;
        int screenReads;
    };
    const QList<Case> cases{
        {"no permission: nothing else is read",
         [](auto& s) { s.captureAllowed = false; },
         {},
         WindowScreenshot::permissionError,
         0},
        {"no window list", [](auto& s) { s.windows.reset(); }, {}, WindowScreenshot::windowListError, 0},
        {"the best overlap fails: the title match follows, the second overlap is not tried",
         [](auto& s) {
             // Without a picture the capture of window 11 fails, but the attempt is still
             // recorded, so 11 comes first in the expected list. "palette" is the name of window
             // 12, which does have a picture.
             s.windowImages.remove(11);
             s.title = QStringLiteral("palette");
         },
         {11, 12},
         std::nullopt,
         0},
        {"no frame: straight to the whole screen even with a title that a window name holds",
         [](auto& s) { s.frame.reset(); },
         {},
         std::nullopt,
         1},
        {"a program that sets no process id: its active window is still a candidate",
         [](auto& s) {
             // With every owner gone, window 20 can no longer be told apart by its program, and it
             // would win the tie in overlap by standing first. Capturing 11 shows that the
             // application's focusedWindow decides.
             for (WindowListEntry& w : *s.windows)
                 w.ownerProcessIdentifier.reset();
             s.frontmost->processIdentifier = 0;
         },
         {11},
         std::nullopt,
         0},
        {"nothing on screen either",
         [](auto& s) {
             // With neither frame nor title, no window can be chosen. The null screen picture then
             // makes the last resort fail, though the screen is still read once.
             s.frame.reset();
             s.title.reset();
             s.screen = QImage();
         },
         {},
         WindowScreenshot::screenImageError,
         1},
    };
    for (const Case& c : cases) {
        FakeWindowContextReader reader;
        FakeWindowContextReader::State s = desktop();
        // The capture is called without the service that cleans titles, so the clean form is set
        // here. This must come before the change, or it would overwrite the titles that cases set
        // or remove.
        s.title = QStringLiteral("notes.txt — Editor");
        c.change(s);
        reader.set(s);
        const std::optional<QString> title = s.title;
        // No case removes the frontmost application, which is why it can be dereferenced without a
        // check.
        const WindowScreenshot::Result result = WindowScreenshot::capture(reader, *s.frontmost, title, settings);
        EXPECT_EQ(reader.capturedWindows(), c.captured) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        // A result holds either a picture or an error, never both and never neither.
        EXPECT_EQ(result.dataURL.has_value(), !c.error.has_value()) << c.name;
        EXPECT_EQ(reader.screenReads(), c.screenReads) << c.name;
        // Converting to std::string compares the text; two plain char pointers would be compared
        // by address.
        if (c.name == std::string("no permission: nothing else is read")) {
            EXPECT_EQ(reader.windowListReads(), 0);
        }
    }
}
