// The tray panel rebuilds its rows as dictations come and go; none of its widgets is ever
// shown as a window of its own (a window manager would map it and might give it the focus).
#include "history/HistoryFixtures.h"
#include "menubar/MenuBarView.h"
#include "support/AppStateFixture.h"
#include "support/StrayWindowWatch.h"
#include "updates/UpdateManager.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

PipelineHistoryItem run(const QString& cleaned, const QDateTime& at)
{
    PipelineHistoryItem::Fields f = HistoryFixtures::fullFields(QStringLiteral("v"), at);
    f.postProcessedTranscript = cleaned;
    f.rawTranscript = cleaned.isEmpty() ? QString() : QStringLiteral("raw");
    return PipelineHistoryItem(f);
}

void settle()
{
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

TEST(MenuBarStrayWindowTest, NoWidgetOfThePanelIsShownAsAWindow)
{
    StrayWindowWatch watch;
    AppStateFixture fixture;
    auto state = fixture.makeState();
    state->setPipelineHistory({run(QString(), QDateTime::currentDateTime().addSecs(-90)),
                               run(QStringLiteral("Первая."), QDateTime::currentDateTime().addSecs(-60))});
    MenuBarView view(*state, UpdateManager::shared(), fixture.clipboard);
    watch.expect(&view);
    view.show();
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows when the panel opened:\n"
                                          << watch.report().toStdString();
    watch.clear();

    // A dictation while the panel is open: recording, transcribing, then a new run.
    state->setIsTranscribing(true);
    state->setStatusText(QStringLiteral("Распознаю…"));
    settle();
    QList<PipelineHistoryItem> history = state->pipelineHistory();
    history.prepend(run(QStringLiteral("Привет, мир."), QDateTime::currentDateTime()));
    state->setPipelineHistory(history);
    state->setIsTranscribing(false);
    state->setStatusText(QStringLiteral("Pasted at cursor!"));
    state->setErrorMessage(QStringLiteral("Нет связи"));
    settle();
    state->setErrorMessage(std::nullopt);
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows across a dictation:\n" << watch.report().toStdString();
}
