// Details of the home, help and dictionary tabs that a user sees at once: the report
// button's hover, the empty aside's rule, the eyebrow's status, the stat card's icon and a
// suggestion's one-line source.
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "context/VocabularySuggestion.h"
#include "mainwindow/CreateReportButton.h"
#include "mainwindow/DictionaryTabView.h"
#include "mainwindow/HelpTabView.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/MetricRow.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/StatCard.h"
#include "mainwindow/TabLabels.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace T = ZerbKorvelTheme;
using MainWindowTests::RecordingEnvironment;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Sends the pointer in or out of a widget, as the window system does.
void hover(QWidget& widget, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

} // namespace

// Hovered, the plate turns from ink to ink2 and its shadow grows, easing in and out over
// 0.18 s; leaving runs it back from where it is.
TEST(CreateReportButtonTest, HoverFillsWithInk2AndGrowsTheShadowOverAFifthOfASecond)
{
    CreateReportButton button;
    button.resize(248, button.sizeHint().height());
    button.show();
    QVariantAnimation* clock = button.hoverAnimation();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->duration(), 180);
    EXPECT_EQ(clock->easingCurve().type(), QEasingCurve::InOutQuad);

    const auto shot = [&] { return button.grab().toImage(); };
    const QRect plate = button.plateRect();
    const QPoint inside(plate.left() + 12, plate.center().y());
    // Just under the plate, where only the shadow falls.
    const QPoint under(plate.center().x(), plate.bottom() + 4);
    const QImage rest = shot();
    EXPECT_TRUE(near(rest.pixelColor(inside), T::ink())) << rest.pixelColor(inside).name().toStdString();

    hover(button, true);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(clock->state(), QAbstractAnimation::Running);
    clock->setCurrentTime(90);
    EXPECT_GT(button.hoverProgress(), 0.3);
    EXPECT_LT(button.hoverProgress(), 0.7);
    clock->setCurrentTime(180);
    EXPECT_DOUBLE_EQ(button.hoverProgress(), 1.0);
    const QImage hovered = shot();
    EXPECT_TRUE(near(hovered.pixelColor(inside), T::ink2())) << hovered.pixelColor(inside).name().toStdString();
    EXPECT_LT(hovered.pixelColor(under).lightness(), rest.pixelColor(under).lightness() - 3)
        << "the shadow below the plate is darker while hovered";

    hover(button, false);
    EXPECT_FALSE(button.isHovered());
    clock->setCurrentTime(180);
    EXPECT_DOUBLE_EQ(button.hoverProgress(), 0.0);
    EXPECT_TRUE(near(shot().pixelColor(inside), T::ink()));
}

class HomeTabDetailsTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        state = fixture.makeState();
        env.clock = &fixture.scheduler;
        view = std::make_unique<MainWindowView>(*state, env);
        view->setPalette(T::lightPalette());
        view->resize(GetParam());
        view->show();
        settle();
    }
    void TearDown() override
    {
        view.reset();
        state.reset();
    }

    AppStateFixture fixture;
    std::unique_ptr<AppState> state;
    RecordingEnvironment env;
    std::unique_ptr<MainWindowView> view;
};

// "Тихая сессия" is always shown whole, at the window's default and minimum sizes.
TEST_P(HomeTabDetailsTest, TheEyebrowStatusIsAlwaysShownWhole)
{
    auto* status = view->findChild<QLabel*>(QStringLiteral("eyebrowStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisibleTo(view.get()));
    EXPECT_GE(status->width(), QFontMetrics(status->font()).horizontalAdvance(status->text()));
    auto* date = view->findChild<QLabel*>(QStringLiteral("eyebrowDate"));
    ASSERT_NE(date, nullptr);
    EXPECT_GE(status->mapTo(view.get(), QPoint(0, 0)).x(), date->mapTo(view.get(), QPoint(date->width(), 0)).x())
        << "the status stands after the date";
}

// The empty aside's dashed rule starts at the content's left edge and runs on through the
// right margin to the column's edge.
TEST_P(HomeTabDetailsTest, TheEmptyAsidesRuleRunsMarginToMargin)
{
    QWidget* aside = view->findChild<QWidget*>(QStringLiteral("homeAsideContent"));
    QWidget* emptyState = view->findChild<QWidget*>(QStringLiteral("asideEmptyState"));
    QWidget* dashes = view->findChild<QWidget*>(QStringLiteral("asideDashes"));
    ASSERT_TRUE(aside && emptyState && dashes);
    ASSERT_TRUE(dashes->isVisibleTo(view.get()));
    const QRect rule(dashes->mapTo(aside, QPoint(0, 0)), dashes->size());
    EXPECT_EQ(rule.left(), emptyState->mapTo(aside, QPoint(0, 0)).x()) << "from the content's left edge";
    EXPECT_EQ(rule.right(), aside->width() - 1) << "to the column's right edge";
    EXPECT_GT(rule.right(), emptyState->mapTo(aside, QPoint(emptyState->width(), 0)).x()) << "through the right margin";
    // Drawn: a dash at the start, one in the margin.
    const QImage image = aside->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const auto pixel = [&](int x) { return image.pixelColor(int(x * dpr), int(rule.top() * dpr)); };
    EXPECT_TRUE(near(pixel(rule.left() + 1), T::hair(), 12)) << pixel(rule.left() + 1).name().toStdString();
    int inMargin = 0;
    for (int x = emptyState->mapTo(aside, QPoint(emptyState->width(), 0)).x() + 1; x <= rule.right(); ++x)
        inMargin += near(pixel(x), T::hair(), 12);
    EXPECT_GT(inMargin, 0) << "no dash in the right margin";
}

// The aside column shows its own vertical gradient behind its content, and the hairline on
// its leading edge: the scroll area in it lets both through.
TEST_P(HomeTabDetailsTest, TheAsideShowsItsGradientAndLeadingHairline)
{
    QWidget* aside = view->findChild<QWidget*>(QStringLiteral("homeAside"));
    ASSERT_TRUE(aside);
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = aside->mapTo(view.get(), QPoint(0, 0));
    const qreal dpr = image.devicePixelRatio();
    const auto pixel = [&](int x, int y) {
        return image.pixelColor(int((origin.x() + x) * dpr), int((origin.y() + y) * dpr));
    };
    const int h = aside->height();
    EXPECT_TRUE(near(pixel(0, h / 2), T::hair(), 6)) << pixel(0, h / 2).name().toStdString();
    // Away from the content: the right margin, near the top and near the bottom.
    const int x = aside->width() - 6;
    const QColor top = pixel(x, 3), bottom = pixel(x, h - 4);
    EXPECT_TRUE(near(top, T::surfaceTop(), 4)) << top.name().toStdString();
    EXPECT_TRUE(near(bottom, T::surfaceBot(), 4)) << bottom.name().toStdString();
    EXPECT_FALSE(near(top, T::paper(), 3)) << "the page's paper, not the column's gradient";
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, HomeTabDetailsTest, ::testing::Values(QSize(1180, 760), QSize(980, 640)));

// A metric row's caption stands on the figure's first baseline, not at the row's top: the
// lowest painted pixel of "12" (or "F5") and of "МИНУТ" (no descenders in either) lie on
// one line.
TEST(MetricRowTest, TheCaptionStandsOnTheFiguresBaseline)
{
    const ScopedAppLook look;
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono figure" : "display figure");
        QWidget page;
        page.setPalette(T::lightPalette());
        page.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new MetricRow(mono ? QStringLiteral("F5") : QStringLiteral("12"), std::nullopt,
                                  QStringLiteral("МИНУТ"), std::nullopt, true, mono);
        layout->addWidget(row);
        page.resize(248, page.sizeHint().height());
        page.show();
        settle();
        const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto lowestInk = [&](const char* name) {
            const QWidget* w = row->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_TRUE(w);
            if (!w)
                return -1;
            const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
            for (int y = r.bottom(); y >= r.top(); --y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (!near(image.pixelColor(x, y), T::paper(), 90))
                        return y;
            return -1;
        };
        const int figure = lowestInk("metricValue");
        const int caption = lowestInk("metricCaption");
        ASSERT_GE(figure, 0);
        ASSERT_GE(caption, 0);
        EXPECT_NEAR(caption, figure, 1);
    }
}

// The stat card's symbol wears the brand gradient: lighter terracotta at its top-leading
// corner, deeper at the bottom-trailing one.
TEST(StatCardTest, TheIconWearsTheBrandGradient)
{
    StatCard card(QStringLiteral("Слов"), QStringLiteral("1 234"), QString::fromLatin1(SymbolNames::clock), false);
    auto* icon = card.findChild<QLabel*>(QStringLiteral("statIcon"));
    ASSERT_NE(icon, nullptr);
    const QImage image = icon->pixmap().toImage();
    ASSERT_FALSE(image.isNull());
    QColor first, last;
    for (int d = 0; d < image.width() + image.height() && !first.isValid(); ++d)
        for (int x = 0; x <= d && !first.isValid(); ++x)
            if (image.valid(x, d - x) && image.pixelColor(x, d - x).alpha() >= 200)
                first = image.pixelColor(x, d - x);
    for (int d = image.width() + image.height() - 2; d >= 0 && !last.isValid(); --d)
        for (int x = image.width() - 1; x >= 0 && !last.isValid(); --x)
            if (image.valid(x, d - x) && image.pixelColor(x, d - x).alpha() >= 200)
                last = image.pixelColor(x, d - x);
    ASSERT_TRUE(first.isValid() && last.isValid());
    EXPECT_GT(first.lightness(), last.lightness() + 3)
        << first.name().toStdString() << " → " << last.name().toStdString();
}

// A suggestion's source keeps to one line: a long one or one with line breaks.
TEST(DictionarySuggestionTest, TheSourceKeepsToOneLine)
{
    AppStateFixture fixture;
    auto state = fixture.makeState();
    const QString longSource = QStringLiteral("из диктовки в ") +
                               QStringLiteral("Очень длинное название приложения для проверки вёрстки ").repeated(3);
    const struct {
        const char* what;
        QString source;
    } cases[] = {{"short", QStringLiteral("из диктовки в Slack")},
                 {"long", longSource},
                 {"with a line break", QStringLiteral("из диктовки\nв Slack\r\nи ещё")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state->setVocabularySuggestions({{QStringLiteral("Kubernetes"), c.source, QDateTime::currentDateTime()}});
        DictionaryTabView tab(*state);
        tab.resize(700, 700);
        tab.show();
        settle();
        auto* source = tab.findChild<QLabel*>(QStringLiteral("suggestionSource"));
        ASSERT_NE(source, nullptr);
        const QFontMetrics metrics(source->font());
        EXPECT_FALSE(source->text().contains(QLatin1Char('\n'))) << source->text().toStdString();
        EXPECT_LE(source->height(), metrics.height() + 2) << "one line high";
        EXPECT_LE(metrics.horizontalAdvance(source->text()), source->width()) << source->text().toStdString();
        QWidget* row = tab.findChild<QWidget*>(QStringLiteral("suggestionRow"));
        ASSERT_NE(row, nullptr);
        EXPECT_LE(source->mapTo(row, QPoint(source->width(), 0)).x(), row->width());
    }
}

namespace {

struct AsideCase {
    const char* name;
    QSize size;
    int runs;
};

} // namespace

// The aside is a column, not a page: with no runs, a few or many, at the default and at
// the smallest window, it shows no scroll bar and keeps all of itself in view.
TEST(HomeAsideTest, FitsTheWindowWithoutAScrollBar)
{
    const AsideCase cases[] = {
        {"empty, smallest", QSize(980, 640), 0},        {"three runs, smallest", QSize(980, 640), 3},
        {"twelve runs, smallest", QSize(980, 640), 12}, {"empty, default", QSize(1180, 760), 0},
        {"twelve runs, default", QSize(1180, 760), 12},
    };
    for (const AsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture fixture;
        auto state = fixture.makeState();
        RecordingEnvironment env;
        env.clock = &fixture.scheduler;
        QList<PipelineHistoryItem> runs;
        for (int i = 0; i < c.runs; ++i)
            runs << MainWindowTests::run(QDateTime::currentDateTime().addSecs(-i * 600), "текст",
                                         QStringLiteral("Привет, это диктовка для проверки вида."),
                                         QStringLiteral("Telegram"));
        state->setPipelineHistory(runs);
        MainWindowView view(*state, env);
        view.setPalette(T::lightPalette());
        view.resize(c.size);
        view.show();
        settle();
        auto* aside = view.findChild<QWidget*>(QStringLiteral("homeAside"));
        auto* content = view.findChild<QWidget*>(QStringLiteral("homeAsideContent"));
        ASSERT_TRUE(aside && content);
        auto* scroll = aside->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_LE(content->height(), scroll->viewport()->height());
        auto* hint = content->findChild<QWidget*>(QStringLiteral("shortcutHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_LE(hint->mapTo(aside, QPoint(0, hint->height())).y(), aside->height()) << "the footer is in view";
    }
}

// Where the window is tall enough, the aside keeps its full spacing and its rows' padding.
TEST(HomeAsideTest, ATallWindowKeepsTheFullSpacing)
{
    AppStateFixture fixture;
    auto state = fixture.makeState();
    RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    state->setPipelineHistory({MainWindowTests::run(QDateTime::currentDateTime(), "текст", QStringLiteral("Привет."),
                                                    QStringLiteral("Slack"))});
    MainWindowView view(*state, env);
    view.setPalette(T::lightPalette());
    view.resize(1180, 1100);
    view.show();
    settle();
    auto* content = view.findChild<QWidget*>(QStringLiteral("homeAsideContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->layout()->spacing(), 22);
    EXPECT_EQ(content->layout()->contentsMargins().top(), 32);
    auto* words = view.findChild<QWidget*>(QStringLiteral("metricWords"));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->layout()->contentsMargins().top(), 18);
}

namespace {

// A main window over a fresh state, shown at the given size.
struct ShownMainWindow {
    AppStateFixture fixture;
    std::unique_ptr<AppState> state = fixture.makeState();
    RecordingEnvironment env;
    std::unique_ptr<MainWindowView> view;

    explicit ShownMainWindow(QSize size)
    {
        env.clock = &fixture.scheduler;
        view = std::make_unique<MainWindowView>(*state, env);
        view->resize(size);
        view->show();
    }
};

} // namespace

// Every tab names this system's keys: Ctrl, never the other platform's Command key.
TEST(MainWindowTextsTest, EveryTabNamesThisSystemsKeys)
{
    ShownMainWindow window(QSize(1180, 760));
    MainWindowView& view = *window.view;
    for (MainTab tab : MainTabs::allCases()) {
        SCOPED_TRACE(MainTabs::rawValue(tab).toStdString());
        view.switchTab(tab);
        settle();
        for (const QWidget* w : view.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&view))
                continue;
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(w))
                text = label->text();
            else if (const auto* runs = qobject_cast<const RunsLabel*>(w))
                text = runs->text();
            for (const QString& foreign : {QStringLiteral("CMD"), QStringLiteral("Cmd"), QStringLiteral("⌘")})
                EXPECT_FALSE(text.contains(foreign)) << text.toStdString();
        }
    }
}

// A page's scroll bar stands between the window's columns: slim, with no arrows to click,
// on every tab.
TEST(MainWindowScrollBarsTest, EveryPageScrollsWithASlimBarWithoutArrows)
{
    const ScopedAppLook look;
    ShownMainWindow window(QSize(980, 640));
    MainWindowView& view = *window.view;
    int bars = 0;
    for (MainTab tab : MainTabs::allCases()) {
        SCOPED_TRACE(MainTabs::rawValue(tab).toStdString());
        view.switchTab(tab);
        settle();
        for (QScrollArea* area : view.findChildren<QScrollArea*>()) {
            if (!area->isVisibleTo(&view) || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                continue;
            QScrollBar* bar = area->verticalScrollBar();
            ++bars;
            EXPECT_LE(bar->sizeHint().width(), 10) << area->objectName().toStdString();
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Vertical;
            option.rect = QRect(0, 0, bar->sizeHint().width(), 300);
            option.maximum = 100;
            const QRect arrow =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
            EXPECT_TRUE(arrow.isEmpty()) << "an arrow of " << arrow.height() << " px";
        }
    }
    EXPECT_GT(bars, 0);
}
