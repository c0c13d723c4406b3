#include "onboarding/SetupFlowStep.h"

#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupChrome.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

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

namespace {
// A centred message as wide as its text, up to the width of its line: a wrapped label's
// own guess at a width is far narrower, and would break a short message in two.
class CentredMessageWidth final : public QObject {
public:
    CentredMessageWidth(QWidget* line, QLabel* message, int besideIt)
        : QObject(line), m_line(line), m_message(message), m_besideIt(besideIt)
    {
        line->installEventFilter(this);
    }
    void fit()
    {
        const int whole = QFontMetrics(m_message->font()).horizontalAdvance(m_message->text()) + 1;
        const int room = std::max(0, m_line->width() - m_besideIt);
        const int width = std::min(whole, room);
        if (m_message->minimumWidth() != width)
            m_message->setMinimumWidth(width);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_line && event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_line;
    QLabel* m_message;
    int m_besideIt;
};
} // namespace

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
    QLabel* message = ThemeLabel::plain(QString(), T::Typography::body(12), T::terracottaDeep(), line);
    message->setObjectName(QStringLiteral("errorText"));
    message->setWordWrap(true);
    row->addWidget(message, centred ? 0 : 1);
    CentredMessageWidth* width = nullptr;
    if (centred) {
        row->addStretch(1);
        width = new CentredMessageWidth(line, message, 14 + 6);
    }
    onRefresh([line, message, text, width] {
        const std::optional<QString> value = text();
        line->setVisible(value.has_value());
        if (value && message->text() != *value)
            message->setText(*value);
        if (width)
            width->fit();
    });
    return line;
}
