/*
 * Builds the run inspector's content view from plain sets of values, and the panel around it from
 * an app state, then looks widgets up by object name to see which rows exist and what they show.
 * The content tests pass values straight to the view and compare names, texts, colours and
 * heights. Static helpers for status words, payload size and the preview file are called without a
 * view. The panel tests start from a fresh state, change it through its setters, and let the event
 * loop run before they look at the result or measure it.
 */
#include "history/PipelineDebugContentView.h"
#include "history/PipelineDebugPanelView.h"

#include "history/HistoryFixtures.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/LayoutCheck.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using Values = PipelineDebugContentView::Values;

// The object names of the inspector's parts, top to bottom.
QStringList parts(const QWidget& view)
{
    QStringList names;
    // Only direct children count, so labels and buttons inside a row do not appear in the list,
    // and widgets without a name are passed over. Qt keeps children in the order they were added,
    // so the comparisons below also fix the order in which rows are created.
    for (const QObject* child : view.children())
        if (const auto* w = qobject_cast<const QWidget*>(child); w && !w->objectName().isEmpty())
            names << w->objectName();
    return names;
}

// Encodes a one-colour image in memory. The Base64 alphabet has no comma, so the single comma in
// the result separates header and payload, which the screenshot test relies on when it cuts the
// string there.
QString pngDataURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the save; the encoded bytes then land in the
    // array it wraps.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The search goes through nested widgets too and gives null when no label has that name, so a null
// result serves as the check that a part is absent. The view keeps ownership of the label.
const QLabel* label(const QWidget& root, const char* name)
{
    return root.findChild<QLabel*>(QString::fromLatin1(name));
}

TEST(PipelineDebugContentView, ShowsOnlyTheRowsThatHaveValues)
{
    struct Row {
        const char* what;
        Values values;
        QStringList expected;
    };
    // Each row lists the complete expected set, so a surplus part fails as well as a missing one.
    // The placeholder can stand next to status and screenshot parts, because those do not count as
    // data. The "everything" row fills the fields by position, so reordering the fields of the
    // values struct changes what that row means.
    const Row rows[] = {
        {"nothing", {}, {"noDebugData"}},
        {"only a status", {.statusMessage = "Idle"}, {"statusRow", "noDebugData"}},
        {"a screenshot status alone",
         {.contextScreenshotStatus = "No screenshot"},
         {"screenshotSection", "noDebugData"}},
        {"a data URL with an empty status",
         {.contextScreenshotDataURL = QString("data:,")},
         {"screenshotSection", "noDebugData"}},
        {"everything",
         {"Done", "Cleaned", "summary", "available (image/png)", std::nullopt, "raw", "final", "prompt"},
         {"statusRow", "postProcessingRow", "postProcessingPromptRow", "contextRow", "screenshotSection",
          "rawTranscriptRow", "postProcessedTranscriptRow"}},
        {"the status rows do not count as data",
         {.statusMessage = "Done", .postProcessingStatus = "Cleaned", .contextScreenshotStatus = "x"},
         {"statusRow", "postProcessingRow", "screenshotSection", "noDebugData"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const PipelineDebugContentView view(r.values);
        EXPECT_EQ(parts(view), r.expected);
    }
}

TEST(PipelineDebugContentView, LongerTextsCopyAndValuesStayPlain)
{
    const PipelineDebugContentView view(
        {.statusMessage = "Done", .rawTranscript = "<b>raw</b>", .postProcessingPrompt = "p"});
    const QWidget* raw = view.findChild<QWidget*>("rawTranscriptRow");
    ASSERT_NE(raw, nullptr);
    // The tags must come back as typed: text taken as HTML would lose them and read just "raw".
    EXPECT_EQ(raw->findChild<QPlainTextEdit*>("value")->toPlainText(), QStringLiteral("<b>raw</b>"));
    auto* copy = raw->findChild<QPushButton*>("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Raw Transcript"));
    // The click runs its handler before it returns, so the clipboard can be read on the next line
    // without waiting for events.
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<b>raw</b>"));
    EXPECT_EQ(view.findChild<QWidget*>("statusRow")->findChild<QPushButton*>("copy"), nullptr);
    EXPECT_NE(view.findChild<QWidget*>("postProcessingPromptRow")->findChild<QPushButton*>("copy"), nullptr);
}

// A value box is as tall as the lines its text takes at the width it gets: lines broken by
// "\n" and lines the box wraps count alike, up to 160 high.
TEST(PipelineDebugContentView, AValueBoxIsAsTallAsItsWrappedLines)
{
    // Twelve words joined by spaces make 71 characters, and the address below makes 120 without a
    // space. The first can wrap between words, while the second fits a narrow box only if it may
    // break inside the word. The line counts are ranges because the wrapping depends on the font.
    const QString words = QStringLiteral("слово ").repeated(12).trimmed();
    const QString unbroken = QStringLiteral("https://example.com/").repeated(6);
    const struct {
        const char* what;
        QString text;
        int minLines;
        int maxLines;
    } cases[] = {
        {"one short line", QStringLiteral("коротко"), 1, 1},
        {"two lines by a break", QStringLiteral("раз\nдва"), 2, 2},
        {"one paragraph that wraps", words, 2, 4},
        {"an unbroken word that wraps anywhere", unbroken, 2, 6},
        {"a break and a wrapped paragraph", QStringLiteral("раз\n") + words, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineDebugContentView view({.rawTranscript = c.text});
        view.resize(320, 900);
        view.show();
        // Wrapping depends on the final width, and a change of height can post further layout
        // events, so the queue is run several times before the box is measured.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        auto* box = view.findChild<QWidget*>("rawTranscriptRow")->findChild<QPlainTextEdit*>("value");
        ASSERT_NE(box, nullptr);
        const int lineHeight = QFontMetrics(box->font()).lineSpacing();
        // Adding half a line before the division rounds to the nearest whole line. With a line
        // height of 17 and a box 55 high, 55 - 22 + 8 = 41 gives 2, where plain division of 33 by
        // 17 would give 1.
        const int lines = (box->height() - 22 + lineHeight / 2) / lineHeight;
        EXPECT_GE(lines, c.minLines) << box->height();
        EXPECT_LE(lines, c.maxLines) << box->height();
        // All of the text is in view: the box does not scroll below 160.
        if (box->height() < 160) {
            EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << box->height();
        }
    }
    // Forty lines need far more than the limit, so the height must be exactly 160 here, not merely
    // close to it.
    PipelineDebugContentView tall({.rawTranscript = QStringLiteral("строка\n").repeated(40)});
    tall.resize(320, 900);
    tall.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(tall.findChild<QWidget*>("rawTranscriptRow")->findChild<QPlainTextEdit*>("value")->height(), 160);
}

TEST(PipelineDebugContentView, ScreenshotSection)
{
    {
        const PipelineDebugContentView view({.contextScreenshotStatus = "No screenshot"});
        ASSERT_NE(label(view, "screenshotStatus"), nullptr);
        EXPECT_EQ(label(view, "screenshotStatus")->text(), QStringLiteral("Status: No screenshot"));
        // Red marks a status that says there is no screenshot; the next block checks that an
        // available one is not red.
        EXPECT_EQ(label(view, "screenshotStatus")->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_NE(label(view, "noScreenshotImage"), nullptr);
    }
    {
        // Several commas: only the text after the last one is the payload.
        const PipelineDebugContentView view(
            {.contextScreenshotStatus = "available (image/png)",
             .contextScreenshotDataURL = "data:x,y," + pngDataURL(40, 30).section(',', 1)});
        EXPECT_NE(label(view, "screenshotStatus")->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(label(view, "noScreenshotImage"), nullptr);
        EXPECT_NE(view.findChild<QWidget*>("screenshotImage"), nullptr);
        EXPECT_NE(view.findChild<QPushButton*>("openInPreview"), nullptr);
        EXPECT_NE(view.findChild<QPushButton*>("copyScreenshot"), nullptr);
        ASSERT_NE(label(view, "screenshotPayload"), nullptr);
        EXPECT_EQ(label(view, "screenshotPayload")->text(), QStringLiteral("Screenshot payload: 0 KB (Base64)"));
    }
    {
        // Bytes that are not an image: the no-image box, and the payload line is left out too.
        const PipelineDebugContentView view({.contextScreenshotDataURL = QString("data:image/png;base64,AAAA")});
        // With no status given the prefix still stands alone, including its trailing space.
        EXPECT_EQ(label(view, "screenshotStatus")->text(), QStringLiteral("Status: "));
        EXPECT_NE(label(view, "noScreenshotImage"), nullptr);
        EXPECT_EQ(label(view, "screenshotPayload"), nullptr);
    }
}

TEST(PipelineDebugContentView, StatusWordsPayloadSizeAndPreviewFile)
{
    // The first list shows that letter case is ignored. The second shows that the phrase must
    // match exactly: two spaces in "could  not" break it, and "nothing" is not taken for a "no" or
    // "not".
    for (const char* red : {"Could NOT capture", "no screenshot", "Screen capture NOT AVAILABLE", "No screenshot"})
        EXPECT_TRUE(PipelineDebugContentView::isScreenshotUnavailable(QString::fromLatin1(red))) << red;
    for (const char* plain : {"available (image/jpeg)", "", "could  not", "nothing"})
        EXPECT_FALSE(PipelineDebugContentView::isScreenshotUnavailable(QString::fromLatin1(plain))) << plain;

    // The header holds a comma of its own, so the size must be counted after the last one. 1023
    // bytes become 1364 Base64 characters, which tells a count of decoded bytes from a count of
    // text.
    const auto payload = [](int bytes) { return "data:a,b," + QString::fromLatin1(QByteArray(bytes, 'x').toBase64()); };
    EXPECT_EQ(PipelineDebugContentView::screenshotPayloadBytes(payload(1023)), 1023)
        << "decoded bytes, not Base64 text";
    // Kilobytes are 1024 bytes, rounded down: 1023 gives 0, 1500 gives 1 and 2048 gives 2.
    EXPECT_EQ(PipelineDebugContentView::payloadText(1023), QStringLiteral("Screenshot payload: 0 KB (Base64)"));
    EXPECT_EQ(PipelineDebugContentView::payloadText(1500), QStringLiteral("Screenshot payload: 1 KB (Base64)"));
    EXPECT_EQ(PipelineDebugContentView::payloadText(2048), QStringLiteral("Screenshot payload: 2 KB (Base64)"));
    // Text without a comma has no payload at all, which is reported as no value rather than as
    // zero bytes.
    EXPECT_EQ(PipelineDebugContentView::screenshotPayloadBytes(QStringLiteral("no comma")), std::nullopt);

    ScopedXdgHome home;
    // The two images differ in size, so reading back 16 by 4 further down proves that the second
    // write replaced the first.
    QImage first(8, 8, QImage::Format_RGB32), second(16, 4, QImage::Format_RGB32);
    first.fill(Qt::red);
    second.fill(Qt::blue);
    ASSERT_TRUE(PipelineDebugContentView::writePreviewFile(first));
    ASSERT_TRUE(PipelineDebugContentView::writePreviewFile(second)) << "a second open replaces the file";
    const std::optional<QString> path = PipelineDebugContentView::previewFilePath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->endsWith(QStringLiteral("/voice-to-text-context-screenshot.png")));
    EXPECT_FALSE(path->startsWith(QStringLiteral("/tmp/voice"))) << "not straight into the shared /tmp";
    EXPECT_EQ(QImage(*path).size(), second.size());
    // The mask keeps just the read bits of group and others, and the result must be empty: a
    // screenshot can show private content, so other users must not be able to read it.
    EXPECT_EQ(QFile(*path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// The state is built from the fixture, and members are initialised in declaration order, so the
// fixture has to stay first. Destruction runs in reverse, so the state goes before the fixture it
// came from. Each test gets a new pair, and nothing set in one test reaches the next.
class PipelineDebugPanelTest : public ::testing::Test {
protected:
    AppStateFixture fixture;
    std::unique_ptr<AppState> state = fixture.makeState();
};

TEST_F(PipelineDebugPanelTest, RightAfterLaunch)
{
    PipelineDebugPanelView panel(*state);
    EXPECT_EQ(panel.size(), QSize(620, 640));
    EXPECT_FALSE(panel.findChild<QPushButton*>("exportTestCase")->isEnabled()) << "no stored run to export";
    auto* content = panel.findChild<PipelineDebugContentView*>();
    ASSERT_NE(content, nullptr);
    // A fresh state already has a status and a screenshot status, yet the placeholder is still
    // there, as neither counts as data.
    EXPECT_EQ(parts(*content), (QStringList{"statusRow", "screenshotSection", "noDebugData"}));
    EXPECT_EQ(content->findChild<QWidget*>("statusRow")->findChild<QPlainTextEdit*>()->toPlainText(), "Idle");
    EXPECT_EQ(label(*content, "screenshotStatus")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_NE(panel.findChild<QLabel*>("populateHint"), nullptr);
}

TEST_F(PipelineDebugPanelTest, FollowsTheLatestRunValues)
{
    PipelineDebugPanelView panel(*state);
    state->runInspection().setLastContextSummary(QStringLiteral("writing mail"));
    state->setPipelineHistory({PipelineHistoryItem(HistoryFixtures::fullFields("p", HistoryFixtures::baseTime()))});
    // The panel exists before the values change, so its update is given a turn here. The content
    // view is looked up only afterwards, so no pointer from before the update is used.
    QCoreApplication::processEvents();
    const auto* content = panel.findChild<PipelineDebugContentView*>();
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->findChild<QWidget*>("contextRow"), nullptr);
    // The lookup finds hidden widgets too, so null means that the hint is gone, not just
    // invisible.
    EXPECT_EQ(panel.findChild<QLabel*>("populateHint"), nullptr) << "a summary alone ends the hint";
    EXPECT_TRUE(panel.findChild<QPushButton*>("exportTestCase")->isEnabled());
    EXPECT_EQ(panel.size(), QSize(620, 640));
}

// The inspector as a user opens it, in the app's look: right after launch and after a run
// whose every value is long; nothing cut, nothing past its edges (the PNGs are kept).
TEST_F(PipelineDebugPanelTest, RendersWholeWithEmptyAndLongValues)
{
    const ScopedAppLook look;
    const QString longWord = QStringLiteral("https://example.com/") + QString("a-very-long-path-").repeated(10);
    const QString longText = QStringLiteral("Итак, по итогам созвона переносим релиз на четверг, потому что "
                                            "интеграционные тесты на стенде всё ещё падают. ")
                                 .repeated(6);
    // The empty case must come first: both passes share one state, and the long values set in the
    // second are never cleared.
    for (const bool longData : {false, true}) {
        SCOPED_TRACE(longData);
        if (longData) {
            PipelineHistoryItem::Fields f =
                HistoryFixtures::fullFields(QStringLiteral("p"), HistoryFixtures::baseTime());
            f.rawTranscript = longText;
            f.postProcessedTranscript = longText;
            f.systemPrompt = longText + longText;
            f.contextSummary = longText;
            f.contextWindowTitle = longWord;
            f.contextAppName = QStringLiteral("Очень длинное имя текстового редактора с плагинами");
            f.contextBundleIdentifier = QStringLiteral("org.example.") + QString("segment.").repeated(12) + "app";
            f.customVocabulary = longWord + QStringLiteral("\nSQLite\nKubernetes");
            f.postProcessingStatus = longText;
            state->runInspection().setLastContextSummary(longText);
            state->runInspection().setDebugStatusMessage(longText);
            state->runInspection().setLastContextAppName(
                QStringLiteral("Очень длинное имя текстового редактора с плагинами"));
            state->runInspection().setLastContextBundleIdentifier(*f.contextBundleIdentifier);
            state->runInspection().setLastContextWindowTitle(longWord);
            state->runInspection().setLastContextSelectedText(longText);
            state->runInspection().setLastContextLLMPrompt(longText);
            // The image is larger than the whole 620 by 640 panel in both directions, so it cannot
            // be shown at full size without breaking the layout.
            state->runInspection().setLastContextScreenshotDataURL(pngDataURL(1600, 900));
            state->runInspection().setLastContextScreenshotStatus(QStringLiteral("available (image/png), ") + longText);
            state->runInspection().setLastPostProcessingPrompt(longText);
            state->runInspection().setLastPostProcessingStatus(longText);
            state->runInspection().setLastRawTranscript(longWord + QLatin1Char(' ') + longText);
            state->runInspection().setLastPostProcessedTranscript(longText);
            state->setLastTranscript(longText);
            state->setPipelineHistory({PipelineHistoryItem(f)});
        }
        // Built inside the loop and after the setters, so each pass gets a panel that has its
        // values from the start.
        PipelineDebugPanelView panel(*state);
        panel.show();
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        // Saving does not create directories, so the folder is made first; this also succeeds when
        // it already exists. The macro must expand to a string literal, since the file name is
        // joined to it at compile time.
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
        panel.grab().save(QStringLiteral(ZK_RENDER_DIR "/run-inspector-%1.png")
                              .arg(longData ? QStringLiteral("long") : QStringLiteral("empty")));
        // Comes after the picture is saved, so a failed layout check still leaves an image to look
        // at.
        LayoutCheck::expectClean(panel, longData ? QStringLiteral("long") : QStringLiteral("empty"));
        EXPECT_EQ(panel.size(), QSize(620, 640));
        // Each value box is as tall as its lines (up to its own limit), never squeezed.
        for (const QPlainTextEdit* box : panel.findChildren<QPlainTextEdit*>()) {
            if (box->isVisible() && box->hasHeightForWidth()) {
                // One pixel of shortfall is allowed: a box that wants 77 passes at 76 and fails at
                // 75. The wanted height is asked for at the width the box really got.
                EXPECT_GE(box->height() + 1, box->heightForWidth(box->width()))
                    << box->toPlainText().left(30).toStdString();
            }
        }
    }
}

} // namespace
