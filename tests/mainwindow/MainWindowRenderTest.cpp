/*
 * Renders the main window's tabs and its metric rows offscreen and checks the result by pixel, by
 * label text and by layout rules. fill() loads one of three data sets into a fresh state and
 * environment before a window is built on them; the window is then grabbed tab by tab, saved as
 * PNG and passed to LayoutCheck. The metric tests build a lone MetricRow in a narrow column, let
 * the queued layout events run, and read back the labels' fonts and texts or, through inkIn(), the
 * rows and columns where letters were drawn.
 */
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "context/VocabularySuggestion.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/MetricRow.h"
#include "mainwindow/ShrinkingLabel.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/LayoutCheck.h"
#include "ui/ZerbKorvelTheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdlib>

namespace {

// Compares channel by channel, so the tolerance bounds the largest single difference and not their
// sum: with 6, a pixel of 250,240,230 matches 244,246,230 but not 243,240,230. Alpha plays no
// part.
bool near(QRgb pixel, const QColor& expected, int tolerance = 6)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Looks at every second pixel in both directions, enough to tell a drawn tab from a bare one: a
// 900x680 area costs 450 x 340 = 153000 lookups. The area has to lie inside the image.
int distinctColours(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

enum class Data { some, longTexts, empty };

const char* dataName(Data data)
{
    switch (data) {
    case Data::some:
        return "some";
    case Data::longTexts:
        return "long";
    case Data::empty:
        return "empty";
    }
    return "";
}

void fill(AppState& state, MainWindowTests::RecordingEnvironment& env, Data data)
{
    // The state stays as the fixture made it. The name has to be cleared by hand because
    // RecordingEnvironment starts with one.
    if (data == Data::empty) {
        env.userName.clear();
        return;
    }
    // Read once, so that the runs lie exactly 5400 s apart: the twelfth is 11 x 5400 = 59400 s, or
    // 16.5 hours, before the first, and the list can thus span two dates.
    const QDateTime now = QDateTime::currentDateTime();
    const bool isLong = data == Data::longTexts;
    const QString longText = QString::fromUtf8(
        "Итак, по итогам созвона: переносим релиз на четверг, потому что интеграционные тесты на стенде всё ещё "
        "падают, а Марина просила ещё два дня на вычитку документации и перевод экранов настройки на английский.");
    const QString longApp = QStringLiteral("Очень длинное название приложения для проверки вёрстки");
    QList<PipelineHistoryItem> runs;
    // Newest first. In the short set i % 3 is zero for runs 0, 3, 6 and 9, which take the English
    // text; odd runs name Telegram and even ones Slack, so run 3 is English from Telegram.
    for (int i = 0; i < 12; ++i)
        runs << MainWindowTests::run(now.addSecs(-i * 5400), "сырой текст",
                                     isLong ? longText
                                     : i % 3
                                         ? QString::fromUtf8("Привет, это диктовка номер %1 для проверки вида.").arg(i)
                                         : QStringLiteral("Hello from the English side"),
                                     isLong  ? longApp
                                     : i % 2 ? QStringLiteral("Telegram")
                                             : QStringLiteral("Slack"));
    state.setPipelineHistory(runs);
    state.setCustomVocabulary(isLong ? QString::fromUtf8("ЗербКорвел, Тирмаль, OpenAI, Qt, Константинопольский, "
                                                         "Достопримечательности, Kubernetes, PostgreSQL, Ёжик, "
                                                         "Электроэнцефалограмма, Сверхнизкотемпературный")
                                     : QString::fromUtf8("ЗербКорвел, Тирмаль, OpenAI, Qt"));
    state.setVocabularySuggestions(
        {{isLong ? QStringLiteral("Электроэнцефалография") : QStringLiteral("Kubernetes"),
          isLong ? QStringLiteral("из диктовки в ") + longApp : QStringLiteral("из диктовки в Slack"), now}});
    state.setScratchpadText(isLong ? longText + QLatin1Char('\n') + longText
                                   : QString::fromUtf8("Заметка для блокнота."));
    if (isLong)
        env.userName = QStringLiteral("Александра Константинопольская-Преображенская");
}

} // namespace

// Every tab rendered offscreen into the build folder, to be looked at, at the window's
// default and minimum size, with a little, with long and with no data. The layout check
// sees cut, overflowing, overlapping and falsely enabled widgets; the pixels checked are
// the frame's own colours and some drawing in the content.
TEST(MainWindowRender, EveryTabRendersIntoTheBuildFolder)
{
    const ScopedAppLook look;
    namespace T = ZerbKorvelTheme;
    const QString dir = QStringLiteral(ZK_RENDER_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (Data data : {Data::some, Data::longTexts, Data::empty}) {
        for (const QSize size : {QSize(1180, 760), QSize(980, 640)}) {
            // Fresh objects for each size and data set, so no tab, draft or history carries over.
            // The view refers to the state and the environment, and the environment points at the
            // fixture's scheduler; being declared last, the view is destroyed first.
            AppStateFixture fixture;
            auto state = fixture.makeState();
            MainWindowTests::RecordingEnvironment env;
            // scheduler() dereferences this pointer, so it is set before the view exists.
            env.clock = &fixture.scheduler;
            fill(*state, env, data);
            MainWindowView view(*state, env);
            view.setPalette(T::lightPalette());
            view.resize(size);
            view.show();
            for (MainTab tab : MainTabs::allCases()) {
                const QString name = QStringLiteral("%1-%2-%3x%4")
                                         .arg(MainTabs::rawValue(tab), QString::fromLatin1(dataName(data)))
                                         .arg(size.width())
                                         .arg(size.height());
                SCOPED_TRACE(name.toStdString());
                view.switchTab(tab);
                // Wrapped texts settle their heights over a few layout passes, and the
                // selected row's plate is drawn whole once the switch has run.
                for (int pass = 0; pass < 3; ++pass)
                    QCoreApplication::processEvents();
                // Jumping to the end saves waiting for the animation. Only direct children are
                // searched, which keeps an animation owned by some inner widget from being taken
                // for the view's own.
                if (auto* plate = view.findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly))
                    plate->setCurrentTime(plate->duration());
                const QImage image = view.grab().toImage();
                // The grab is in device pixels: at a ratio of 2 a 1180x760 window gives 2360x1520.
                ASSERT_EQ(image.size(), size * image.devicePixelRatio());
                EXPECT_TRUE(image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png")));
                LayoutCheck::expectClean(view, name);
                if (data != Data::some || size != QSize(1180, 760))
                    continue;
                EXPECT_TRUE(near(image.pixel(400, 4), T::paper2())) << "title bar";
                int hairline = -1;
                for (int y = 30; y < 50 && hairline < 0; ++y)
                    if (near(image.pixel(400, y), T::hair()))
                        hairline = y;
                // Rows count from 0, so the last row of a bar 44 high is 43.
                EXPECT_EQ(hairline, 43) << "the title bar is 44 high with its hairline at the bottom";
                EXPECT_TRUE(near(image.pixel(231, 300), T::hair())) << "sidebar edge";
                // The rectangle covers x 240 to 1139 and y 60 to 739, right of the sidebar's edge
                // and below the title bar's hairline, so the frame itself adds nothing to the
                // count.
                EXPECT_GT(distinctColours(image, QRect(240, 60, 900, 680)), 12) << "the tab drew nothing";
            }
        }
    }
}

// A caption wraps to two lines within its 130 px, then shrinks to 85 % of its size, and
// only then is its last line cut with "…"; it never takes a third line.
TEST(MainWindowRender, AMetricCaptionWrapsThenShrinksBeforeItIsCut)
{
    const ScopedAppLook look;
    namespace T = ZerbKorvelTheme;
    struct Case {
        const char* caption;
        int lines;
        bool shrinks;
        bool elided;
    };
    // Each text is longer than the one before and crosses one more limit: the first fits a line,
    // the second needs two, the third fits two only in a smaller font, the fourth not even then.
    for (const Case& c :
         {Case{"всего слов", 1, false, false}, Case{"всего продиктовано за эту неделю", 2, false, false},
          Case{"всего продиктовано за эту неделю и ещё вчера", 2, true, false},
          Case{"всего продиктовано за эту неделю, прошлую неделю и позапрошлую тоже", 2, true, true}}) {
        SCOPED_TRACE(c.caption);
        QWidget column;
        column.setPalette(T::lightPalette());
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new MetricRow(QStringLiteral("84"), QStringLiteral("слов"), QString::fromUtf8(c.caption),
                                  QStringLiteral("+12%"), true);
        layout->addWidget(row);
        column.resize(248, 160);
        column.show();
        QCoreApplication::processEvents();
        auto* caption = row->findChild<ShrinkingLabel*>(QStringLiteral("metricCaption"));
        ASSERT_NE(caption, nullptr);
        const qreal full = T::Typography::pixels(T::Typography::body(11.5));
        const qreal size = T::Typography::pixels(caption->font());
        EXPECT_LE(caption->width(), 130);
        // The label writes its own line breaks into the text, so one break means two lines.
        EXPECT_EQ(int(caption->text().count(QLatin1Char('\n'))) + 1, c.lines) << caption->text().toStdString();
        EXPECT_EQ(size < full, c.shrinks) << size;
        EXPECT_GE(size, full * 0.85 - 0.01);
        EXPECT_EQ(caption->text().endsWith(QStringLiteral("…")), c.elided) << caption->text().toStdString();
        LayoutCheck::expectClean(column, QString::fromUtf8(c.caption));
    }
}

// A figure too long for its row first shrinks, to 55 % of its size at the least, and
// only then is cut with "…"; either way nothing is clipped.
TEST(MainWindowRender, AMetricFigureShrinksBeforeItIsCut)
{
    const ScopedAppLook look;
    namespace T = ZerbKorvelTheme;
    struct Case {
        QString value;
        bool shrinks;
        bool elided;
    };
    for (const Case& c : {Case{QStringLiteral("84"), false, false}, Case{QStringLiteral("1 234"), true, false},
                          Case{QStringLiteral("123 456 789"), true, true}}) {
        SCOPED_TRACE(c.value.toStdString());
        QWidget column;
        column.setPalette(T::lightPalette());
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row =
            new MetricRow(c.value, QStringLiteral("слов"), QStringLiteral("всего продиктовано"), std::nullopt, true);
        layout->addWidget(row);
        column.resize(248, 140);
        column.show();
        QCoreApplication::processEvents();
        auto* figure = row->findChild<ShrinkingLabel*>(QStringLiteral("metricValue"));
        ASSERT_NE(figure, nullptr);
        const qreal size = T::Typography::pixels(figure->font());
        // 60 px is the full size of the figure, so the floor checked next is 60 x 0.55 = 33 px.
        EXPECT_EQ(size < 60, c.shrinks) << size;
        EXPECT_GE(size, 60 * 0.55 - 0.01);
        EXPECT_EQ(figure->text().endsWith(QStringLiteral("…")), c.elided) << figure->text().toStdString();
        LayoutCheck::expectClean(column, c.value);
    }
}

namespace {

// The inked pixels of `area` in a render: the lowest inked row and the left and right
// inked columns, or nothing when the area is bare.
struct Ink {
    // -1 marks a side without ink; callers have to check for it before calculating with the
    // fields.
    int bottom = -1;
    int left = -1;
    int right = -1;
};
// A pixel counts as ink once its three channel differences from the ground add up to 120, which
// skips faint antialiased edges: on white, grey 215 gives 3 x 40 = 120 and is ink, grey 216 gives
// 117 and is not. Both edges of the rectangle are included.
Ink inkIn(const QImage& image, const QRect& area, const QColor& ground)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) <
                120)
                continue;
            ink.bottom = std::max(ink.bottom, y);
            // min() alone would keep the initial -1 forever, so the first inked column is taken as
            // it is; max() needs no such case.
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    return ink;
}

} // namespace

// A metric's unit stands on its figure's baseline, 6 px after it: the bottoms of their
// letters ("0", "слов": no descenders) lie on one row and little more than 6 px separate
// the ink, also once a long figure has shrunk.
TEST(MainWindowRender, AMetricUnitSitsOnItsFiguresBaseline)
{
    namespace T = ZerbKorvelTheme;
    const QString folder = QStringLiteral(ZK_RENDER_DIR "/metrics");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        QString value;
        QString unit;
        bool mono;
    };
    const Case cases[] = {{"zero", QStringLiteral("0"), QStringLiteral("слов"), false},
                          {"hundreds", QStringLiteral("120"), QStringLiteral("записей"), false},
                          {"shrunk", QStringLiteral("1 234"), QStringLiteral("слов"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        // The ground must be the colour inkIn() compares with, or bare places could count as ink.
        QPalette palette = T::lightPalette();
        palette.setColor(QPalette::Window, Qt::white);
        column.setPalette(palette);
        column.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new MetricRow(c.value, c.unit, QStringLiteral("всего"), std::nullopt, true, c.mono);
        layout->addWidget(row);
        column.resize(248, 140);
        column.show();
        for (int turn = 0; turn < 3; ++turn) // the figure's fit, then the row's layout
            QCoreApplication::processEvents();
        auto* figure = row->findChild<QLabel*>(QStringLiteral("metricValue"));
        auto* unit = row->findChild<QLabel*>(QStringLiteral("metricUnit"));
        ASSERT_TRUE(figure && unit);
        const QImage image = column.grab().toImage();
        image.save(folder + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".png"));
        // Label positions are relative to their parent; mapTo() brings them into the column's
        // coordinates, which are the grab's at a pixel ratio of 1.
        const QRect figureArea(figure->mapTo(&column, QPoint(0, 0)), figure->size());
        const QRect unitArea(unit->mapTo(&column, QPoint(0, 0)), unit->size());
        const Ink figureInk = inkIn(image, figureArea, Qt::white);
        const Ink unitInk = inkIn(image, unitArea, Qt::white);
        // Without this, two bare labels would both report -1 and pass the baseline comparison.
        ASSERT_GE(figureInk.bottom, 0);
        ASSERT_GE(unitInk.bottom, 0);
        EXPECT_NEAR(unitInk.bottom, figureInk.bottom, 1) << "the unit is not on the figure's baseline";
        // Counts the bare columns between the two: a figure ending at 50 and a unit starting at 57
        // give 57 - 50 - 1 = 6. The range allows for the space glyphs keep at their sides.
        const int gap = unitInk.left - figureInk.right - 1;
        EXPECT_GE(gap, 5);
        EXPECT_LE(gap, 12) << "the unit stands apart from its figure";
    }
}
