/*
 * Lays out the plan card once with empty labels, then fills it from the account figures. refresh()
 * reads the session, has PlanUsage turn the figures into texts and a fraction, and copies these
 * into the labels and the bar if they differ from the last shown set. The link at the bottom takes
 * no part in this; a click on it opens the pricing page through the environment.
 */
#include "mainwindow/PlanUsageCard.h"

#include "ui/FocusRingButton.h"
#include "ui/OverhangingWidgetItem.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "cloud/CloudSession.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/PlanUsage.h"
#include "mainwindow/TabLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

// The environment is kept by reference and used again on each refresh and click, so it must
// outlive the card.
PlanUsageCard::PlanUsageCard(MainWindowEnvironment& environment, QWidget* parent)
    : CardFrame({QColor::fromRgbF(0.98f, 0.953f, 0.902f), QColor::fromRgbF(0.957f, 0.917f, 0.823f), T::hair(), 1, 12},
                parent),
      m_environment(environment)
{
    setObjectName(QStringLiteral("planUsageCard"));
    // The rows are built once and updated in place: a rebuilt row left its old labels
    // drawn under the new ones.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(13, 13, 13, 13);
    rows->setSpacing(6);

    m_plan = label(QString(), T::Typography::mono(9.5), T::muted(), 2);
    m_plan->setObjectName(QStringLiteral("planLine"));
    rows->addWidget(m_plan);

    auto* usageRow = new QHBoxLayout;
    usageRow->setSpacing(6);
    m_used = label(QString(), T::Typography::display(22, QFont::Medium), T::ink());
    m_used->setObjectName(QStringLiteral("planUsed"));
    usageRow->addWidget(m_used, 0, Qt::AlignBottom);
    m_allowance = label(QString(), T::Typography::body(11), T::muted());
    m_allowance->setObjectName(QStringLiteral("planAllowance"));
    usageRow->addWidget(m_allowance, 0, Qt::AlignBottom);
    // The stretch takes the spare width, which keeps the allowance text right beside the figure.
    usageRow->addStretch();
    rows->addLayout(usageRow);

    m_reset = label(QString(), T::Typography::body(10.5), T::muted(), 0, true);
    m_reset->setObjectName(QStringLiteral("planResetLine"));
    rows->addWidget(m_reset);

    rows->addSpacing(4);
    // Never narrower than a 4-pt stub, so an unused plan still shows the bar.
    m_bar =
        new ProgressTrack(0, {QColor::fromRgbF(0.918f, 0.875f, 0.776f), T::terracotta(), T::terracottaDeep(), 5, 4});
    m_bar->setObjectName(QStringLiteral("planProgressBar"));
    rows->addWidget(m_bar);
    rows->addSpacing(4);

    // The link at the leading edge: its text, then the arrow.
    auto* link = new FocusRingButton;
    link->setObjectName(QStringLiteral("changePlanLink"));
    // The button has no text of its own, only child labels, so a screen reader needs the name set
    // here.
    link->setAccessibleName(QStringLiteral("Сменить тариф"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setRingRadius(4);
    link->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    // Room round the text for the focus ring, drawn inside the button's edge; the button
    // overhangs its cell by that room, so the text keeps the card's leading edge.
    const QMargins ringRoom(4, 2, 4, 2);
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(ringRoom);
    linkRow->setSpacing(4);
    auto* linkText =
        label(QStringLiteral("Сменить тариф"), T::Typography::body(12, QFont::Medium), T::terracottaDeep());
    // Without this the label would be the widget under the pointer, and the button would lose its
    // hover and pressed look there.
    linkText->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(linkText);
    auto* arrow = symbol(QString::fromLatin1(SymbolNames::arrowRight), 10, T::terracottaDeep());
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(arrow, 0, Qt::AlignVCenter);
    // The size comes from the inner layout, since the button's own hint knows nothing of the
    // labels. Contents of 100 by 16 give 108 by 20 with the ring room.
    link->setFixedSize(linkRow->sizeHint());
    connect(link, &QPushButton::clicked, this,
            [this] { m_environment.openWebPage(MainWindowEnvironment::pricingURL()); });
    auto* linkLine = new QHBoxLayout;
    // Unlike addWidget(), addItem() does not adopt the widget, so the parent is set by hand.
    link->setParent(this);
    linkLine->addItem(new OverhangingWidgetItem(link, ringRoom));
    linkLine->addStretch();
    rows->addLayout(linkLine);
    // This must come last, as it writes to the labels and the bar created above.
    refresh();
}

void PlanUsageCard::refresh()
{
    const CloudSession* session = m_environment.cloudSession();
    // Without a session the card shows the FREE plan with 0 of 10 minutes: an empty fraction, and
    // no renewal line because there is no period end.
    const PlanUsage usage =
        PlanUsage::compute(session ? session->planName() : QStringLiteral("FREE"), session ? session->usedMinutes() : 0,
                           session ? session->monthlyAudioMinutes() : 10, session ? session->periodEnd() : std::nullopt,
                           QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    // m_shown is empty on the first call, so the constructor's refresh gets past this test. The
    // renewal line is compared too, so a changed day count updates the card even when the minutes
    // stand still.
    if (m_shown == usage)
        return;
    m_shown = usage;
    m_plan->setText(usage.planLine);
    m_used->setText(usage.usedText);
    m_allowance->setText(usage.allowanceText);
    m_reset->setText(usage.resetLine.value_or(QString()));
    // Hiding the label, rather than leaving it blank, frees its row in the layout.
    m_reset->setVisible(usage.resetLine.has_value());
    m_bar->setProgress(usage.progress);
}
