/*
 * Stacks a glyph, a title and a subtitle in one centred column on a standard card. The content is
 * set once, at construction; the glyph runs its own animation, so the card has nothing to update.
 */
#include "mainwindow/EmptyStateCard.h"

#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/EmptyStateGlyph.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

EmptyStateCard::EmptyStateCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : CardFrame(standard(), parent)
{
    using namespace MainWindowWidgets;
    setObjectName(QStringLiteral("emptyStateCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(36, 36, 36, 36);
    col->setSpacing(20);
    col->addWidget(new EmptyStateGlyph(icon), 0, Qt::AlignHCenter);
    auto* titleLabel = label(title, T::Typography::display(22, QFont::Normal, true), T::ink(), 0, true);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    col->addWidget(titleLabel);
    auto* sub = new RunsLabel({{subtitle, T::Typography::body(13.5), T::warm()}}, 3, Qt::AlignHCenter);
    sub->setObjectName(QStringLiteral("emptyStateSubtitle"));
    // On a wide card the subtitle stops at 400 rather than running the full width; the alignment
    // given to the layout centres it.
    sub->setMaximumWidth(400);
    col->addWidget(sub, 0, Qt::AlignHCenter);
}
