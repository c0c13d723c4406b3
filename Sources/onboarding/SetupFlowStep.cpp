#include "onboarding/SetupFlowStep.h"

#include "app/ZerbKorvelTheme.h"
#include "onboarding/SetupChrome.h"

#include <QHBoxLayout>
#include <QLabel>

namespace T = ZerbKorvelTheme;

SetupFlowStep::SetupFlowStep(SetupView& view, std::vector<std::function<void()>>& updaters,
                             std::optional<int>& appliedCodeFocus)
    : m_view(view), m_updaters(updaters), m_appliedCodeFocus(appliedCodeFocus)
{
}

void SetupFlowStep::onRefresh(std::function<void()> update)
{
    m_updaters.push_back(std::move(update));
}

QWidget* SetupFlowStep::errorLine(const std::function<std::optional<QString>()>& text, QWidget* parent, bool centred)
{
    // The line takes the whole width it is given; a centred one keeps its icon and text
    // together in the middle, so the message wraps only where the column is too narrow.
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (centred)
        row->addStretch(1);
    row->addWidget(
        SetupChrome::symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 14, T::terracottaDeep(), line));
    QLabel* message = SetupChrome::plainLabel(QString(), T::Typography::body(12), T::terracottaDeep(), line);
    message->setObjectName(QStringLiteral("errorText"));
    message->setWordWrap(true);
    row->addWidget(message, centred ? 0 : 1);
    if (centred)
        row->addStretch(1);
    onRefresh([line, message, text] {
        const std::optional<QString> value = text();
        line->setVisible(value.has_value());
        if (value && message->text() != *value)
            message->setText(*value);
    });
    return line;
}
