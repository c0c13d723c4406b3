#include "app/ZerbKorvelTheme.h"
#include "updates/UpdateAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct TextRun {
    QString text;
    bool bold;
    qreal size;
};

struct Line {
    QList<TextRun> runs;
    qreal leftMargin;
    qreal bottomMargin;
};

QList<Line> render(const QString& notes, qreal base = 10)
{
    QTextDocument document;
    QFont font = QApplication::font();
    ZerbKorvelTheme::Typography::setPixels(font, base);
    ReleaseNotesRenderer::render(&document, notes, font);
    QList<Line> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Line line{{}, block.blockFormat().leftMargin(), block.blockFormat().bottomMargin()};
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QFont f = fragment.charFormat().font();
            line.runs.append({fragment.text(), f.bold(), ZerbKorvelTheme::Typography::pixels(f)});
        }
        lines.append(line);
    }
    return lines;
}

QString text(const Line& line)
{
    QString all;
    for (const TextRun& run : line.runs)
        all += run.text;
    return all;
}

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

    EXPECT_EQ(text(lines[2]), "• пункт жирно");
    EXPECT_EQ(lines[2].leftMargin, 16);
    EXPECT_EQ(lines[2].bottomMargin, 4);
    ASSERT_EQ(lines[2].runs.size(), 2);
    EXPECT_FALSE(lines[2].runs[0].bold);
    EXPECT_TRUE(lines[2].runs[1].bold);
    EXPECT_EQ(lines[2].runs[1].size, 10);

    EXPECT_EQ(text(lines[3]), "    отступ") << "a plain line keeps its leading blanks";
    EXPECT_EQ(lines[3].leftMargin, 0);
    EXPECT_EQ(lines[3].bottomMargin, 6);
    EXPECT_EQ(text(lines[4]), "# один");
    EXPECT_FALSE(lines[4].runs[0].bold);
    EXPECT_EQ(text(lines[5]), "#### четыре");
    EXPECT_EQ(text(lines[6]), "а **незакрыто") << "an unmatched marker stays literal";
    EXPECT_FALSE(std::any_of(lines[6].runs.begin(), lines[6].runs.end(), [](const TextRun& r) { return r.bold; }));
    EXPECT_EQ(text(lines[7]), "") << "four asterisks show nothing";
    EXPECT_EQ(text(lines[8]), " ");
    ASSERT_EQ(lines[8].runs.size(), 1);
    EXPECT_TRUE(lines[8].runs[0].bold) << "a blank between markers is one bold blank";
    EXPECT_TRUE(lines[9].runs.isEmpty());
}

TEST(ReleaseNotesRenderTest, BoldInsideAHeadingKeepsItsSizeAndCrLfLeavesAnEmptyLine)
{
    const QList<Line> lines = render("## a **b**\r\nc");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(text(lines[0]), "a b");
    for (const TextRun& run : lines[0].runs) {
        EXPECT_TRUE(run.bold);
        EXPECT_EQ(run.size, 13);
    }
    EXPECT_EQ(text(lines[1]), "");
    EXPECT_EQ(text(lines[2]), "c");
}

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
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/y", "/relative", "https:///x"})
        EXPECT_FALSE(ReleaseNotesRenderer::isOpenableURL(QUrl(refused))) << refused;
}

TEST(MessageBoxUpdateAlertsTest, ShowsTheNotesAndReportsTheClickedButton)
{
    MessageBoxUpdateAlerts alerts;
    QString seenNotes;
    QString seenTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenTitle = box->text();
        if (auto* view = box->findChild<QTextEdit*>(MessageBoxUpdateAlerts::notesViewName))
            seenNotes = view->toPlainText();
        box->buttons().size();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Открыть на GitHub")
                button->click();
        }
    });
    const int clicked = alerts.run({UpdateAlert::Style::informational,
                                    "Что нового в ZerbKorvel v2.0.0",
                                    "Изменения из релиза GitHub.",
                                    {"Окей", "Открыть на GitHub"},
                                    QString("## Заголовок\n<i>курсив</i>")});
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(seenTitle, "Что нового в ZerbKorvel v2.0.0");
    EXPECT_EQ(seenNotes, "Заголовок\n<i>курсив</i>\n");
}

} // namespace
