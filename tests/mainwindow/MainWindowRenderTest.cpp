#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "app/ZerbKorvelTheme.h"
#include "context/VocabularySuggestion.h"
#include "mainwindow/MainWindowView.h"
#include "support/AppStateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>

namespace {

bool near(QRgb pixel, const QColor& expected, int tolerance = 6)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

int distinctColours(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

// Every tab with a little content, rendered offscreen into the build folder to be looked
// at; the pixels checked are the frame's own colours and some drawing in the content.
TEST(MainWindowRender, EveryTabRendersIntoTheBuildFolder)
{
    namespace T = ZerbKorvelTheme;
    AppStateFixture fixture;
    auto state = fixture.makeState();
    const QDateTime now = QDateTime::currentDateTime();
    QList<PipelineHistoryItem> runs;
    for (int i = 0; i < 12; ++i)
        runs << MainWindowTests::run(now.addSecs(-i * 5400), "сырой текст",
                                     i % 3
                                         ? QString::fromUtf8("Привет, это диктовка номер %1 для проверки вида.").arg(i)
                                         : QStringLiteral("Hello from the English side"),
                                     i % 2 ? QStringLiteral("Telegram") : QStringLiteral("Slack"));
    state->setPipelineHistory(runs);
    state->setCustomVocabulary(QString::fromUtf8("ЗербКорвел, Тирмаль, OpenAI, Qt"));
    state->setVocabularySuggestions({{QStringLiteral("Kubernetes"), QStringLiteral("из диктовки в Slack"), now}});
    state->setScratchpadText(QString::fromUtf8("Заметка для блокнота."));
    MainWindowTests::RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    MainWindowView view(*state, env);
    view.resize(1180, 760);
    view.show();

    const QString dir = QStringLiteral(ZK_RENDER_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (MainTab tab : MainTabs::allCases()) {
        SCOPED_TRACE(MainTabs::rawValue(tab).toStdString());
        view.switchTab(tab);
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        ASSERT_EQ(image.size(), QSize(1180, 760) * image.devicePixelRatio());
        EXPECT_TRUE(image.save(dir + QStringLiteral("/") + MainTabs::rawValue(tab) + QStringLiteral(".png")));
        EXPECT_TRUE(near(image.pixel(400, 4), T::paper2())) << "title bar";
        int hairline = -1;
        for (int y = 30; y < 50 && hairline < 0; ++y)
            if (near(image.pixel(400, y), T::hair()))
                hairline = y;
        EXPECT_EQ(hairline, 43) << "the title bar is 44 high with its hairline at the bottom";
        EXPECT_TRUE(near(image.pixel(231, 300), T::hair())) << "sidebar edge";
        EXPECT_GT(distinctColours(image, QRect(240, 60, 900, 680)), 12) << "the tab drew nothing";
    }
}
