#include "mainwindow/PlanUsageCard.h"

#include "app/SymbolIcons.h"
#include "app/ZerbKorvelTheme.h"
#include "cloud/CloudSession.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/PlanUsage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

PlanUsageCard::PlanUsageCard(MainWindowEnvironment& environment, QWidget* parent)
    : CardFrame({QColor::fromRgbF(0.98f, 0.953f, 0.902f), QColor::fromRgbF(0.957f, 0.917f, 0.823f), T::hair(), 1, 12},
                parent),
      m_environment(environment), m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("planUsageCard"));
    m_rows->setContentsMargins(13, 13, 13, 13);
    m_rows->setSpacing(6);
    refresh();
}

void PlanUsageCard::refresh()
{
    const CloudSession* session = m_environment.cloudSession();
    const PlanUsage usage =
        PlanUsage::compute(session ? session->planName() : QStringLiteral("FREE"), session ? session->usedMinutes() : 0,
                           session ? session->monthlyAudioMinutes() : 10, session ? session->periodEnd() : std::nullopt,
                           QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    if (m_shown == usage)
        return;
    m_shown = usage;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* l = item->layout())
            l->deleteLater();
        delete item;
    }

    auto* plan = label(usage.planLine, T::Typography::mono(9.5), T::muted(), 2);
    plan->setObjectName(QStringLiteral("planLine"));
    m_rows->addWidget(plan);

    auto* usageRow = new QHBoxLayout;
    usageRow->setSpacing(6);
    auto* used = label(usage.usedText, T::Typography::display(22, QFont::Medium), T::ink());
    used->setObjectName(QStringLiteral("planUsed"));
    usageRow->addWidget(used, 0, Qt::AlignBottom);
    auto* allowance = label(usage.allowanceText, T::Typography::body(11), T::muted());
    allowance->setObjectName(QStringLiteral("planAllowance"));
    usageRow->addWidget(allowance, 0, Qt::AlignBottom);
    usageRow->addStretch();
    m_rows->addLayout(usageRow);

    if (usage.resetLine) {
        auto* reset = label(*usage.resetLine, T::Typography::body(10.5), T::muted(), 0, true);
        reset->setObjectName(QStringLiteral("planResetLine"));
        m_rows->addWidget(reset);
    }
    m_rows->addSpacing(4);
    // Never narrower than a 4-pt stub, so an unused plan still shows the bar.
    auto* bar = new ProgressTrack(
        usage.progress, {QColor::fromRgbF(0.918f, 0.875f, 0.776f), T::terracotta(), T::terracottaDeep(), 5, 4});
    bar->setObjectName(QStringLiteral("planProgressBar"));
    m_rows->addWidget(bar);
    m_rows->addSpacing(4);

    auto* link = plainButton(QStringLiteral("Сменить тариф"), QString::fromLatin1(SymbolNames::arrowRight),
                             T::Typography::body(12, QFont::Medium), T::terracottaDeep(),
                             QStringLiteral("background: transparent; border: none; text-align: left; padding: 0;"));
    link->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    link->setObjectName(QStringLiteral("changePlanLink"));
    connect(link, &QPushButton::clicked, this,
            [this] { m_environment.openWebPage(MainWindowEnvironment::pricingURL()); });
    m_rows->addWidget(link, 0, Qt::AlignLeft);
}
