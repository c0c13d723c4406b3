#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// The common pieces of the first-run steps.
namespace SetupChrome {

// The step header: an icon badge on a glow, the title (its accent part italic in the brand
// colour) and the optional line under it. The subtitle may hold outside text (an e-mail
// address) and is shown as plain text.
QWidget* brandStepHero(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                       const std::optional<QString>& italicSuffix, QWidget* parent = nullptr);
// One run of display text: `plain` upright in ink, then `italic` in terracottaDeep.
QLabel* displayHeadline(const QString& plain, const QString& italic, const QString& tail, qreal size,
                        QWidget* parent = nullptr);
// A symbol image in a label.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent = nullptr);
// The circular brand mark.
QWidget* brandMark(int size, QWidget* parent = nullptr);
// The welcome step's 200-point brand group: the 124-point mark on its glow, with its shadow.
QWidget* brandGroup(QWidget* parent = nullptr);
// The ready step's checkmark badge on its moss glow (140 points).
QWidget* readyBadge(QWidget* parent = nullptr);
// A filled circle.
QWidget* dot(int diameter, const QColor& colour, QWidget* parent = nullptr);
// A plain-text button without system chrome.
QPushButton* flatButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A step's page: `content` centred between two flexible spaces.
QWidget* centredColumn(QWidget* content, QWidget* parent);

} // namespace SetupChrome
