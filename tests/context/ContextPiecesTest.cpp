/*
 * Tests the pure steps behind a context one at a time: cleaning text, cutting and wording the
 * summary, choosing a window, and turning its picture into a data URL. Inputs are literal tables,
 * hand-made window lists and images painted in memory, so no desktop or server is needed. Window
 * lists pass through candidates() before the choosing functions see them, as those take the
 * filtered form. The size ladder runs against a fake encoder that records its calls, and the last
 * test uses the real JPEG encoder.
 */
#include "context/ActivitySummary.h"
#include "context/ContextText.h"
#include "context/WindowScreenshot.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace WindowScreenshot;

TEST(ContextText, TrimsAndTurnsLineFeedsIntoSpaces)
{
    struct Case {
        std::optional<QString> in;
        std::optional<QString> out;
    };
    // Only line feeds are replaced inside the text: a carriage return and a tab stay where they
    // are. Line feeds at the ends are trimmed away and leave no space, and text with nothing left
    // becomes an absent value.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  \n\t "), std::nullopt},
        {QStringLiteral("  two\nwords  "), QStringLiteral("two words")},
        {QStringLiteral("a\r\tb"), QStringLiteral("a\r\tb")},
        {QStringLiteral("\nline one\nline two\n"), QStringLiteral("line one line two")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContextText::trimmedText(c.in), c.out) << c.in.value_or("<none>").toStdString();
    // The raw form keeps text made only of spaces; a null string becomes an absent value.
    EXPECT_EQ(ContextText::rawText(QStringLiteral("  ")), QStringLiteral("  "));
    EXPECT_EQ(ContextText::rawText(QString()), std::nullopt);
}

TEST(ActivitySummary, CutsToTwoSentences)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Text is rewritten only when it has more than two sentences: the first two are joined again
    // with ". " and a closing full stop, whatever marks they had. Shorter text keeps its own
    // marks, and repeated marks as in "One..." do not count as extra sentences. A dot inside a
    // number also splits, so "Version 1.5 is open" counts as two and comes out as "Version 1. 5 is
    // open."
    const Case cases[] = {
        {u"The user is writing an email. They reply to a colleague. They mention a deadline.",
         u"The user is writing an email. They reply to a colleague."},
        {u"Editing code! Fixing a test? Running it.", u"Editing code. Fixing a test."},
        {u"The user reads the news.", u"The user reads the news."},
        {u"Writing. Reviewing!", u"Writing. Reviewing!"},
        {u"Version 1.5 is open. The user edits notes. More", u"Version 1. 5 is open."},
        {u"用户在写邮件。正在回复。还有。", u"用户在写邮件. 正在回复."},
        {u"One...\nTwo!!", u"One...\nTwo!!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivitySummary::normalizedActivitySummary(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST(ActivitySummary, MetadataBlockAndFallbackSentence)
{
    // Absent fields get a placeholder, but a present null string is printed as empty text, so the
    // last line of the second block ends after "Selected text: ".
    EXPECT_EQ(ActivitySummary::metadataBlock(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              "App: Unknown\nBundle ID: Unknown\nWindow: Unknown\nSelected text: None");
    EXPECT_EQ(ActivitySummary::metadataBlock(QStringLiteral("Mail"), QStringLiteral("thunderbird"),
                                             QStringLiteral("Inbox"), QString()),
              "App: Mail\nBundle ID: thunderbird\nWindow: Inbox\nSelected text: ");
    EXPECT_EQ(ActivitySummary::fallbackCurrentActivity(std::nullopt, false),
              "Could not reliably infer a two-sentence summary for the active application from the visible metadata.");
    // The name is inserted untrimmed, hence the two spaces before "Mail".
    EXPECT_EQ(ActivitySummary::fallbackCurrentActivity(QStringLiteral(" Mail"), true),
              "Could not reliably infer a two-sentence summary for  Mail from the screenshot and metadata.");
}

namespace {

// By default the window is on layer 0, has no name and is on screen. Passing std::nullopt for
// onScreen makes an entry whose state is unknown, which differs from false.
WindowListEntry entry(quint32 id, qint64 pid, std::optional<QRectF> bounds, std::optional<QString> name = {},
                      int layer = 0, std::optional<bool> onScreen = true)
{
    WindowListEntry e;
    e.windowNumber = id;
    e.ownerProcessIdentifier = pid;
    e.onScreen = onScreen;
    e.layer = layer;
    e.bounds = bounds;
    e.name = std::move(name);
    return e;
}

QList<quint32> ids(const QList<CandidateWindow>& windows)
{
    QList<quint32> out;
    for (const CandidateWindow& w : windows)
        out.append(w.id);
    return out;
}

} // namespace

TEST(WindowScreenshot, CandidatesAreTheApplicationsOnScreenWindows)
{
    // Only 1 and 5 may remain: 2 has another owner, 3 is off screen, 4 does not say whether it is
    // on screen, and 9 has no number to capture it by.
    WindowListEntry noNumber = entry(9, 7, QRectF(0, 0, 10, 10));
    noNumber.windowNumber.reset();
    const QList<WindowListEntry> list{
        entry(1, 7, QRectF(0, 0, 100.6, 10)),
        entry(2, 8, QRectF(0, 0, 10, 10)),
        entry(3, 7, QRectF(0, 0, 10, 10), {}, 0, false),
        entry(4, 7, QRectF(0, 0, 10, 10), {}, 0, std::nullopt),
        noNumber,
        entry(5, 7, std::nullopt, QStringLiteral("  Title\nTwo ")),
    };
    const QList<CandidateWindow> candidates = WindowScreenshot::candidates(list, 7);
    ASSERT_EQ(ids(candidates), (QList<quint32>{1, 5}));
    // 100.6 times 10 is 1006. Rounding the width before multiplying would give 1000 or 1010.
    EXPECT_EQ(candidates[0].area, 1006);
    // A window without bounds stays a candidate, with an area of 1, so the title can still find
    // it.
    EXPECT_EQ(candidates[1].area, 1);
    EXPECT_EQ(candidates[1].name, "Title Two");
}

TEST(WindowScreenshot, ChoosesByLayerThenOverlapAndByTitle)
{
    const QRectF focused(0, 0, 100, 100);
    // Returns 0 when nothing is chosen, so the lists must not use 0 as a window number. In the
    // first list below the overlaps are 50 by 50 = 2500 and 90 by 90 = 8100, so window 2 wins.
    const auto best = [&](const QList<WindowListEntry>& list) {
        const std::optional<CandidateWindow> c = bestOverlap(WindowScreenshot::candidates(list, 1), focused);
        return c ? c->id : 0u;
    };
    // Same layer: the larger overlap wins; ties keep list order.
    EXPECT_EQ(best({entry(1, 1, QRectF(50, 50, 100, 100)), entry(2, 1, QRectF(10, 10, 100, 100))}), 2u);
    // Both windows cover 2500 of the focused frame, and the one listed first is kept.
    EXPECT_EQ(best({entry(1, 1, QRectF(0, 0, 50, 50)), entry(2, 1, QRectF(50, 50, 50, 50))}), 1u);
    // A lower layer with a small overlap beats a higher layer with a large one.
    EXPECT_EQ(best({entry(1, 1, QRectF(0, 0, 100, 100), {}, 3), entry(2, 1, QRectF(90, 90, 50, 50), {}, 0)}), 2u);
    // No overlap, no candidate.
    EXPECT_EQ(best({entry(1, 1, QRectF(200, 200, 10, 10))}), 0u);

    const auto titled = [&](const QList<WindowListEntry>& list, const QString& title) {
        const std::optional<CandidateWindow> c = bestTitleMatch(WindowScreenshot::candidates(list, 1), title);
        return c ? c->id : 0u;
    };
    const QList<WindowListEntry> named{
        entry(1, 1, QRectF(0, 0, 10, 10), QStringLiteral("Report — Editor")),
        entry(2, 1, QRectF(0, 0, 50, 50), QStringLiteral("report — editor (2)")),
        entry(3, 1, QRectF(0, 0, 10, 10), QStringLiteral("Rep")),
    };
    // Case and outer spaces are ignored, so windows 1 and 2 both match; their areas are 100 and
    // 2500.
    EXPECT_EQ(titled(named, QStringLiteral(" REPORT — Editor ")), 2u);        // larger area among matches
    EXPECT_EQ(titled(named, QStringLiteral("Report — Editor and more")), 0u); // the name must hold the title
    // All three names contain "rep". The largest area wins even over window 3, whose whole name
    // equals the title.
    EXPECT_EQ(titled(named, QStringLiteral("rep")), 2u);
    // A blank title must be turned down explicitly, because every name contains the empty string.
    EXPECT_EQ(titled(named, QStringLiteral("   ")), 0u);
}

TEST(WindowScreenshot, CropsToContentOnSyntheticImages)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The block covers columns 10 to 19 and rows 5 to 9, both ends included, which gives the
    // expected 10 by 5. Red at (0, 0) of the result shows that the crop starts at the block's
    // corner.
    for (int y = 5; y <= 9; ++y)
        for (int x = 10; x <= 19; ++x)
            image.setPixelColor(x, y, QColor(200, 30, 30));
    const std::optional<QImage> cropped = croppedWhitespaceImage(image);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), QSize(10, 5));
    EXPECT_EQ(cropped->pixelColor(0, 0), QColor(200, 30, 30));

    struct Case {
        QColor pixel;
        bool content;
    };
    // A pixel is content when at least one channel is below 245 and its alpha is above 5. The rows
    // stand on both sides of each limit. The image needs a format with alpha, as RGB32 would make
    // the third and fourth pixels equal.
    const Case cases[] = {
        {QColor(245, 245, 245), false},
        {QColor(244, 255, 255), true},
        {QColor(0, 0, 0, 5), false},
        {QColor(0, 0, 0, 6), true},
    };
    for (const Case& c : cases) {
        QImage one(20, 20, QImage::Format_ARGB32);
        one.fill(Qt::white);
        one.setPixelColor(3, 4, c.pixel);
        const std::optional<QImage> out = croppedWhitespaceImage(one);
        ASSERT_TRUE(out);
        // One content pixel shrinks the picture to that pixel, while a picture without content
        // keeps its full size.
        EXPECT_EQ(out->size(), c.content ? QSize(1, 1) : QSize(20, 20)) << c.pixel.name(QColor::HexArgb).toStdString();
    }
    // An image with nothing visible is returned whole; only a null image gives no result.
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(croppedWhitespaceImage(clear)->size(), QSize(8, 8));
    EXPECT_FALSE(croppedWhitespaceImage(QImage()));
}

TEST(WindowScreenshot, ScalesTheLongestSideDown)
{
    // Only sizes are compared, so the pixels are left unset. The factor is 1024 / 2000 = 0.512,
    // and 500 times 0.512 is 256. Smaller pictures are not enlarged.
    const QImage wide(2000, 500, QImage::Format_RGB32);
    EXPECT_EQ(resizedImage(wide, 1024)->size(), QSize(1024, 256));
    const QImage small(300, 200, QImage::Format_RGB32);
    EXPECT_EQ(resizedImage(small, 1024)->size(), QSize(300, 200));
    EXPECT_EQ(resizedImage(QImage(1001, 1001, QImage::Format_RGB32), 768)->size(), QSize(768, 768));
}

TEST(WindowScreenshot, LadderTakesTheFirstEncodingThatFits)
{
    // The encoder's output size stands for the picture's: bytes per pixel by quality.
    struct Step {
        int width;
        double quality;
    };
    QList<Step> steps;
    // Makes an encoder that records each call and returns the fitting size only on the call
    // numbered fitsAtStep, counted from 1; other calls return one byte more. Passing 0 means that
    // no call fits. The count is the length of steps, so the list must be cleared before each new
    // run.
    const auto encoderOf = [&steps](qsizetype fittingBytes, int fitsAtStep) {
        // The size and step are copied because the returned function outlives this call; steps is
        // shared by reference so that the test can read it.
        return [&steps, fittingBytes, fitsAtStep](const QImage& image, double quality) {
            steps.append({image.width(), quality});
            return QByteArray(steps.size() == fitsAtStep ? fittingBytes : fittingBytes + 1, 'x');
        };
    };
    const QImage picture(2048, 1024, QImage::Format_RGB32);

    // 375000 bytes are exactly 500000 Base64 characters: accepted at the first step.
    std::optional<QString> url = convertImageToDataURL(picture, 0.5, 1024, 500000, encoderOf(375000, 1));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->startsWith("data:image/jpeg;base64,"));
    // The limit applies to the Base64 text alone: with its 23-character prefix the accepted URL is
    // longer than 500000.
    EXPECT_EQ(url->size(), 23 + 500000);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].width, 1024);

    // One byte more is 500004 characters: every step is tried, in order, and none fits.
    steps.clear();
    // Every call returns 375002 bytes here. Base64 rounds up to whole groups of three, so that is
    // 125001 groups of four characters, 500004 in all.
    url = convertImageToDataURL(picture, 0.5, 1024, 500000, encoderOf(375001, 0));
    EXPECT_FALSE(url);
    // Quality is halved twice at one width, then starts again at 0.5 for the next smaller width.
    const QList<std::pair<int, double>> expected{{1024, 0.5},  {1024, 0.25}, {1024, 0.125}, {768, 0.5},  {768, 0.25},
                                                 {768, 0.125}, {512, 0.5},   {512, 0.25},   {512, 0.125}};
    ASSERT_EQ(steps.size(), expected.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].width, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(steps[i].quality, expected[i].second) << i;
    }

    // The fifth step (768 at 0.25) fits.
    steps.clear();
    // The first four calls return 375001 bytes, one too many, and the fifth returns 375000.
    // Exactly five recorded steps show that the ladder stops at the first fit.
    url = convertImageToDataURL(picture, 0.5, 1024, 500000, encoderOf(375000, 5));
    ASSERT_TRUE(url);
    EXPECT_EQ(steps.size(), 5);
    EXPECT_EQ(QByteArray::fromBase64(url->mid(23).toLatin1()).size(), 375000);
}

TEST(WindowScreenshot, RealJpegDecodesBackToThePicture)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    // A flat colour survives JPEG with little change, so a tolerance of 8 per channel is enough.
    picture.fill(QColor(20, 120, 220));
    // Without an encoder argument the real one is used. The picture is below 1024 on both sides,
    // so its size must not change.
    const std::optional<QString> url = convertImageToDataURL(picture, 0.5, 1024, 500000);
    ASSERT_TRUE(url);
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(url->mid(23).toLatin1()), "JPEG");
    ASSERT_EQ(decoded.size(), QSize(64, 48));
    const QColor c = decoded.pixelColor(32, 24);
    EXPECT_NEAR(c.red(), 20, 8);
    EXPECT_NEAR(c.green(), 120, 8);
    EXPECT_NEAR(c.blue(), 220, 8);
}
