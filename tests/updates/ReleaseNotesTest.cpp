/*
 * Checks two things: how release notes in a small Markdown-like syntax are turned into a formatted
 * text document, and how the update alerts appear on screen. The rendering tests flatten the
 * produced document into lines and runs of equally formatted text, then compare wording, weight,
 * size and margins. The alert tests open a real modal message box, which blocks its caller, so a
 * timer finds the box from inside that call and hands it to a callback that inspects and then
 * closes it. Some of those callbacks also save a picture of the box into the render folder before
 * clicking a button. A QApplication must exist throughout, since fonts, widgets and timers depend
 * on it.
 */
#include "support/AppLook.h"
#include "support/LayoutCheck.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/UpdateAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A stretch of text sharing one character format. The size is in the unit that render() passes to
// setPixels, so it compares directly with the base size.
struct TextRun {
    QString text;
    bool bold;
    qreal size;
};

// One text block of the rendered document. An empty block has no runs, so runs must be checked
// before indexing into them.
struct Line {
    QList<TextRun> runs;
    qreal leftMargin;
    qreal bottomMargin;
};

// Renders the notes into a throwaway document and copies out what the tests compare. The size of
// the application font is overridden by base, so expected sizes do not depend on the desktop's
// settings: with base 10, a two-hash heading comes out as 13 and a three-hash one as 11.
QList<Line> render(const QString& notes, qreal base = 10)
{
    QTextDocument document;
    QFont font = QApplication::font();
    ZerbKorvelTheme::Typography::setPixels(font, base);
    ReleaseNotesRenderer::render(&document, notes, font);
    QList<Line> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Line line{{}, block.blockFormat().leftMargin(), block.blockFormat().bottomMargin()};
        // A fragment ends where the character format changes, so a bold word in plain text becomes
        // a run of its own, and an empty block yields none.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QFont f = fragment.charFormat().font();
            line.runs.append({fragment.text(), f.bold(), ZerbKorvelTheme::Typography::pixels(f)});
        }
        lines.append(line);
    }
    return lines;
}

// Joins the runs of a line, so wording can be checked apart from how formatting splits it. A line
// without runs gives an empty string.
QString text(const Line& line)
{
    QString all;
    for (const TextRun& run : line.runs)
        all += run.text;
    return all;
}

// The input has nine lines, one for each syntax case, and the trailing empty block makes ten. The
// size is asserted fatally because the checks below index up to lines[9].
TEST(ReleaseNotesRenderTest, RendersHeadingsBulletsAndBoldRuns)
{
    const QList<Line> lines =
        render("## Новое\n### Мелочи\n  - пункт **жирно**\n    отступ\n# один\n#### четыре\nа **незакрыто\n"
               "****\n** **");
    // Every line is followed by a line break: one empty block after the last.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(text(lines[0]), "Новое");
    EXPECT_TRUE(lines[0].runs[0].bold);
    EXPECT_EQ(lines[0].runs[0].size, 13);
    EXPECT_EQ(text(lines[1]), "Мелочи");
    EXPECT_TRUE(lines[1].runs[0].bold);
    EXPECT_EQ(lines[1].runs[0].size, 11);

    // The two blanks before the dash are dropped and the dash becomes a bullet sign. Indentation
    // comes from the block's left margin instead.
    EXPECT_EQ(text(lines[2]), "• пункт жирно");
    EXPECT_EQ(lines[2].leftMargin, 16);
    EXPECT_EQ(lines[2].bottomMargin, 4);
    // Exactly two runs: the bullet with its plain word, then the bold word. The asterisks are
    // consumed and leave no run behind.
    ASSERT_EQ(lines[2].runs.size(), 2);
    EXPECT_FALSE(lines[2].runs[0].bold);
    EXPECT_TRUE(lines[2].runs[1].bold);
    EXPECT_EQ(lines[2].runs[1].size, 10);

    EXPECT_EQ(text(lines[3]), "    отступ") << "a plain line keeps its leading blanks";
    // The four blanks stay as characters, so the margin has to remain zero or the line would be
    // indented twice.
    EXPECT_EQ(lines[3].leftMargin, 0);
    EXPECT_EQ(lines[3].bottomMargin, 6);
    // Only two or three hashes make a heading here; one or four leave the line as ordinary text
    // with its hashes.
    EXPECT_EQ(text(lines[4]), "# один");
    EXPECT_FALSE(lines[4].runs[0].bold);
    EXPECT_EQ(text(lines[5]), "#### четыре");
    EXPECT_EQ(text(lines[6]), "а **незакрыто") << "an unmatched marker stays literal";
    // Looks at each run, so the check holds however the literal text happens to be split.
    EXPECT_FALSE(std::any_of(lines[6].runs.begin(), lines[6].runs.end(), [](const TextRun& r) { return r.bold; }));
    EXPECT_EQ(text(lines[7]), "") << "four asterisks show nothing";
    EXPECT_EQ(text(lines[8]), " ");
    ASSERT_EQ(lines[8].runs.size(), 1);
    EXPECT_TRUE(lines[8].runs[0].bold) << "a blank between markers is one bold blank";
    EXPECT_TRUE(lines[9].runs.isEmpty());
}

// The carriage return and the line feed each end a line, so the blocks are the heading, an empty
// one, "c" and the trailing empty one: four in all.
TEST(ReleaseNotesRenderTest, BoldInsideAHeadingKeepsItsSizeAndCrLfLeavesAnEmptyLine)
{
    const QList<Line> lines = render("## a **b**\r\nc");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(text(lines[0]), "a b");
    // Bold markers inside a heading must neither switch its weight off nor reset its size to the
    // base 10, whether the text comes back as one run or several.
    for (const TextRun& run : lines[0].runs) {
        EXPECT_TRUE(run.bold);
        EXPECT_EQ(run.size, 13);
    }
    EXPECT_EQ(text(lines[1]), "");
    EXPECT_EQ(text(lines[2]), "c");
}

// Tags and the entity must come through character by character: "&amp;" stays five characters and
// is not turned into an ampersand.
TEST(ReleaseNotesRenderTest, MarkupInTheNotesIsShownAsText)
{
    const QString hostile = "<b>bold?</b> <img src=x> <a href=\"file:///etc\">link</a> &amp;";
    const QList<Line> lines = render(hostile);
    EXPECT_EQ(text(lines[0]), hostile);
}

TEST(ReleaseNotesRenderTest, OnlyWebAddressesAreOpened)
{
    EXPECT_TRUE(ReleaseNotesRenderer::isOpenableURL(QUrl("https://zerbkorvel.app/r")));
    EXPECT_TRUE(ReleaseNotesRenderer::isOpenableURL(QUrl("http://zerbkorvel.app/r")));
    // The refused set covers other schemes, an address with no scheme, and a web scheme with an
    // empty host, so checking the scheme alone would not be enough.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/y", "/relative", "https:///x"})
        EXPECT_FALSE(ReleaseNotesRenderer::isOpenableURL(QUrl(refused))) << refused;
}

// Runs the alert and hands its box to `act` once it is on screen. A box that never shows,
// or one `act` leaves open, fails the test within a few seconds instead of hanging it.
int runAlert(MessageBoxUpdateAlerts& alerts, const UpdateAlert& alert, const std::function<void(QMessageBox*)>& act)
{
    // Shared by the timer's lambda and the final check. It makes act run once, and tells a box
    // that never appeared from one that stayed open.
    bool seen = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    // The lambda captures locals by reference. That holds because the timer is declared after
    // them, so it is destroyed first and takes the connection with it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && !seen) {
            // Set before act runs: a callback may process events itself, and a tick delivered then
            // must not start act a second time.
            seen = true;
            act(box);
            return;
        }
        // The five seconds run from before the alert opens and cover both waiting for the box and
        // waiting for it to close.
        if (waited.elapsed() < 5000)
            return;
        ADD_FAILURE() << (seen ? "the alert stayed open" : "no alert appeared");
        // Stopping the timer first keeps the failure from being reported again on each later tick.
        poll.stop();
        if (box)
            box->done(-1);
    });
    // The timer has to be running before the next call, which returns only after the box is
    // closed; the ticks arrive while that call is waiting.
    poll.start();
    const int clicked = alerts.run(alert);
    poll.stop();
    EXPECT_TRUE(seen) << "the alert was never shown";
    return clicked;
}

// The result is the position of the clicked button in the alert's own list: "Открыть на GitHub" is
// second, hence 1.
TEST(MessageBoxUpdateAlertsTest, ShowsTheNotesAndReportsTheClickedButton)
{
    MessageBoxUpdateAlerts alerts;
    QString seenNotes;
    QString seenTitle;
    QStringList seenButtons;
    const int clicked = runAlert(alerts,
                                 {UpdateAlert::Style::informational,
                                  "Что нового в ZerbKorvel v2.0.0",
                                  "Изменения из релиза GitHub.",
                                  {"Окей", "Открыть на GitHub"},
                                  QString("## Заголовок\n<i>курсив</i>")},
                                 [&](QMessageBox* box) {
                                     // Values are copied out while the box is on screen and
                                     // compared after the call returns, so the box pointer is not
                                     // used beyond the callback.
                                     seenTitle = box->text();
                                     if (auto* view = box->findChild<QTextEdit*>(MessageBoxUpdateAlerts::notesViewName))
                                         seenNotes = view->toPlainText();
                                     // Labels are gathered before the loop that clicks, because
                                     // the click ends the dialog. They are compared by membership,
                                     // so the order in which the box lists its buttons does not
                                     // matter.
                                     for (QAbstractButton* button : box->buttons())
                                         seenButtons.append(button->text());
                                     for (QAbstractButton* button : box->buttons()) {
                                         if (button->text() == "Открыть на GitHub")
                                             button->click();
                                     }
                                 });
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(seenTitle, "Что нового в ZerbKorvel v2.0.0");
    EXPECT_EQ(seenButtons.size(), 2);
    EXPECT_TRUE(seenButtons.contains("Окей") && seenButtons.contains("Открыть на GitHub"))
        << seenButtons.join(", ").toStdString();
    // The heading marker is gone, the tags remain as text, and the final line break comes from the
    // empty block after the last line.
    EXPECT_EQ(seenNotes, "Заголовок\n<i>курсив</i>\n");
}

TEST(MessageBoxUpdateAlertsTest, OutsideTextIsShownAsPlainTextWithoutLinks)
{
    // A server's words or a feed's tag end up in the informative text.
    const QString hostile = "ZerbKorvel v9.9.9-<a href='file:///etc/passwd'>Нажмите</a> — <b>жирный</b>";
    MessageBoxUpdateAlerts alerts;
    QList<QLabel*> textLabels;
    QString shown;
    runAlert(alerts, {UpdateAlert::Style::warning, "Доступно обновление", hostile, {"Окей"}, std::nullopt},
             [&](QMessageBox* box) {
                 // The label is recognised by its exact text. If none matches, shown stays empty
                 // and the last check fails, so the format checks cannot be skipped unnoticed.
                 for (QLabel* label : box->findChildren<QLabel*>()) {
                     if (label->text() == hostile) {
                         shown = label->text();
                         // QLabel's default format guesses rich text from tags, so plain text has
                         // to be set explicitly for the markup to stay visible as characters.
                         EXPECT_EQ(label->textFormat(), Qt::PlainText);
                         EXPECT_FALSE(label->openExternalLinks());
                     }
                 }
                 box->buttons().first()->click();
             });
    EXPECT_EQ(shown, hostile) << "the informative label holds the text as it is";
}

// The window manager shows "<title> — <app>" in the alert's title bar beside its buttons:
// a short message's box is widened until that title is read whole.
TEST(MessageBoxUpdateAlertsTest, TheBoxIsWideEnoughForItsWindowTitle)
{
    MessageBoxUpdateAlerts alerts;
    int width = 0;
    QString windowTitle;
    runAlert(alerts,
             {UpdateAlert::Style::warning, "Не удалось проверить обновления", "Нет сети.", {"Окей"}, std::nullopt},
             [&](QMessageBox* box) {
                 // Brings the box to its preferred size first, so the width read next reflects its
                 // content and minimum width.
                 box->adjustSize();
                 width = box->width();
                 windowTitle = box->windowTitle();
                 QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
                 box->grab().save(QStringLiteral(ZK_RENDER_DIR "/update-failed-alert.png"));
                 box->buttons().first()->click();
             });
    EXPECT_EQ(windowTitle, "Не удалось проверить обновления");
    // The allowance added to the measured title is 3 * 28 + 24 = 108 pixels.
    const QString shown = windowTitle + QStringLiteral(" — ZerbKorvel");
    // The title in the desktop's title-bar font (about the application font) and room for
    // three window buttons and the icon.
    EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(shown) + 3 * 28 + 24)
        << "a " << width << " px box cuts its title";
}

// Whatever icon the desktop offers, the alert shows one: its icon block is never empty.
TEST(MessageBoxUpdateAlertsTest, TheIconBlockShowsAnIcon)
{
    for (const UpdateAlert::Style style : {UpdateAlert::Style::informational, UpdateAlert::Style::warning}) {
        SCOPED_TRACE(int(style));
        MessageBoxUpdateAlerts alerts;
        bool checked = false;
        runAlert(alerts, {style, "Доступно обновление", "Текст.", {"Окей"}, std::nullopt}, [&](QMessageBox* box) {
            QApplication::processEvents();
            // This is the object name Qt itself gives the icon label of a message box.
            auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
            // A fatal assertion leaves only this lambda. The box then stays open until runAlert's
            // time limit closes it, and checked stays false.
            ASSERT_NE(icon, nullptr);
            // A hidden label takes up no room, so only a visible one needs a picture.
            if (icon->isVisible()) {
                EXPECT_FALSE(icon->pixmap().isNull()) << "an empty block where the icon would go";
                EXPECT_GT(icon->width(), 0);
            }
            checked = true;
            box->buttons().first()->click();
        });
        EXPECT_TRUE(checked);
    }
}

TEST(MessageBoxUpdateAlertsTest, RendersTheCannotUpdateAlertWithShortAndLongReasons)
{
    // The alert a copy that cannot update itself shows before the release page opens.
    const QString tail = "\n\nСейчас откроется страница релиза: новую версию можно скачать оттуда.";
    struct Case {
        const char* file;
        QString text;
    };
    // The long reason holds a 24-character piece repeated eight times, 192 characters without a
    // blank, which tests wrapping. The last case has no informative text at all.
    const Case cases[] = {
        {"cannot-update-short.png", "Папку программы и папку вокруг неё этот пользователь изменить не может." + tail},
        {"cannot-update-long.png", "В папке программы есть «" + QString("очень-длинное-имя-файла-").repeated(8) +
                                       "», которого нет в релизе, а обновление заменяет папку целиком." + tail},
        {"cannot-update-empty.png", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MessageBoxUpdateAlerts alerts;
        runAlert(
            alerts,
            {UpdateAlert::Style::informational, "Обновить автоматически не получится", c.text, {"Окей"}, std::nullopt},
            [&](QMessageBox* box) {
                QApplication::processEvents();
                const QImage image = box->grab().toImage();
                const QString folder = QStringLiteral(ZK_RENDER_DIR);
                QDir().mkpath(folder);
                image.save(folder + "/" + c.file);
                // Cream like every other alert of the app, even where the application's own
                // palette is another (here: Qt's default, no app look applied).
                const QColor corner = image.pixelColor(3, image.height() - 3);
                // The sampled pixel lies near the bottom left corner, just inside the edge, so it
                // should show background and not text. Comparing names compares the colours as hex
                // RGB.
                EXPECT_EQ(corner.name(), ZerbKorvelTheme::paper().name());
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    // Hidden labels and those without text, such as one holding only a picture,
                    // have no wrapped text to measure.
                    if (label->text().isEmpty() || !label->isVisible())
                        continue;
                    // Wrapped text fits its label: nothing is cut.
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << label->text().left(40).toStdString();
                    EXPECT_LE(label->geometry().right(), box->width()) << label->text().left(40).toStdString();
                }
                box->buttons().first()->click();
            });
    }
}

// The notes stand under the alert's texts and above its buttons, and open at their start.
TEST(MessageBoxUpdateAlertsTest, TheNotesStandUnderTheTextsAndOpenAtTheirStart)
{
    const ScopedAppLook look;
    // Sixty items make the notes long enough to need scrolling; with short notes the scroll
    // position would be zero whatever the code did.
    const QString notes = QStringLiteral("## Первая строка\n") + QStringLiteral("- пункт заметок\n").repeated(60);
    MessageBoxUpdateAlerts alerts;
    bool checked = false;
    runAlert(alerts,
             {UpdateAlert::Style::informational,
              "Что нового в ZerbKorvel v2.0.0",
              "Изменения из релиза GitHub.",
              {"Окей", "Открыть на GitHub"},
              notes},
             [&](QMessageBox* box) {
                 QApplication::processEvents();
                 auto* view = box->findChild<QTextEdit*>(MessageBoxUpdateAlerts::notesViewName);
                 auto* buttons = box->findChild<QDialogButtonBox*>();
                 QLabel* informative = nullptr;
                 for (QLabel* label : box->findChildren<QLabel*>())
                     if (label->text() == QStringLiteral("Изменения из релиза GitHub."))
                         informative = label;
                 ASSERT_TRUE(view && buttons && informative);
                 // Positions are converted to the box's coordinates, because widgets with
                 // different parents cannot be compared by their own y. If the text starts at 40
                 // and is 20 high, the notes must start at 60 or lower down.
                 const auto top = [box](QWidget* w) { return w->mapTo(box, QPoint(0, 0)).y(); };
                 EXPECT_GE(top(view), top(informative) + informative->height()) << "the notes above the texts";
                 EXPECT_GE(top(buttons), top(view) + view->height()) << "the notes below the buttons";
                 EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "the notes open scrolled to their end";
                 // Checks what is really drawn near the top of the view, not just the scroll bar's
                 // value.
                 EXPECT_EQ(view->cursorForPosition(QPoint(20, 20)).block().text().toStdString(), "Первая строка");
                 checked = true;
                 box->buttons().first()->click();
             });
    EXPECT_TRUE(checked);
}

// Each alert of the updater, in the look the running app gives it, with short and long
// texts: nothing cut, nothing past the box's edge (the PNGs are kept to look at).
TEST(MessageBoxUpdateAlertsTest, EveryAlertFitsInTheAppsLook)
{
    const ScopedAppLook look;
    // Gives a tag of 1 + 4 * 17 + 1 = 70 characters without a blank.
    const QString longTag = QStringLiteral("v") + QString("12.345.6789-beta.").repeated(4) + QStringLiteral("1");
    // Mixes a heading, an empty line, twelve wrapping items and a last line of 156 characters with
    // no blank, which is the hardest part to keep within the view's width.
    const QString longNotes = QStringLiteral("## Что нового\n\n") +
                              QStringLiteral("- **Диктовка** теперь начинается быстрее, даже когда микрофон "
                                             "только что подключили и звуковой сервер ещё думает\n")
                                  .repeated(12) +
                              QStringLiteral("https://example.com/") + QString("a-very-long-path-").repeated(8);
    // The file name has no extension here: it also serves as the trace label and as the name given
    // to the layout check.
    struct Case {
        const char* file;
        UpdateAlert alert;
    };
    const Case cases[] = {
        {"alert-offer-short",
         {UpdateAlert::Style::informational,
          "Доступно обновление",
          "ZerbKorvel v2.0.0 — 16.12.2026.\n\nСкачать и установить сейчас?",
          {"Установить", "Что нового", "Позже", "Пропустить эту версию"},
          std::nullopt}},
        {"alert-offer-long",
         {UpdateAlert::Style::informational,
          "Доступно обновление",
          "ZerbKorvel " + longTag + " — 16.12.2026.\n\nСкачать и установить сейчас?",
          {"Установить", "Что нового", "Позже", "Пропустить эту версию"},
          std::nullopt}},
        {"alert-recent",
         {UpdateAlert::Style::informational,
          "Свежий релиз",
          "ZerbKorvel " + longTag +
              " вышла вчера. Совсем недавно — можно поставить сейчас или подождать пару дней для "
              "стабильности.\n\nУстановить?",
          {"Установить сейчас", "Что нового", "Подождать"},
          std::nullopt}},
        {"alert-notes-long",
         {UpdateAlert::Style::informational,
          "Что нового в ZerbKorvel " + longTag,
          "Изменения из релиза GitHub.",
          {"Окей", "Открыть на GitHub"},
          longNotes}},
        {"alert-notes-empty",
         {UpdateAlert::Style::informational,
          "Что нового в ZerbKorvel v2.0.0",
          "Изменения из релиза GitHub.",
          {"Окей"},
          QStringLiteral("Для этой версии не опубликовано подробных заметок.")}},
        {"alert-failed",
         {UpdateAlert::Style::warning, "Не удалось проверить обновления", QString(), {"Окей"}, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MessageBoxUpdateAlerts alerts;
        runAlert(alerts, c.alert, [&](QMessageBox* box) {
            // Handling a resize can post further layout requests, so several passes let the box
            // settle before it is pictured and measured.
            for (int pass = 0; pass < 3; ++pass)
                QApplication::processEvents();
            const QString folder = QStringLiteral(ZK_RENDER_DIR);
            QDir().mkpath(folder);
            // Saved before the check, so a picture exists for a failing case too.
            box->grab().toImage().save(folder + "/" + c.file + ".png");
            LayoutCheck::expectClean(*box, QString::fromLatin1(c.file));
            // Closing the box lets runAlert return and the loop move on to the next case, which
            // gets an alerts object of its own.
            box->buttons().first()->click();
        });
    }
}

} // namespace
