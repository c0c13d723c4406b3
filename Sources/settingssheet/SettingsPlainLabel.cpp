/*
 * Creates a label through ThemeLabel::plain, then sets wrapping from a bool, overriding whatever
 * wrapping the label started with.
 */
#include "settingssheet/SettingsPlainLabel.h"

#include "ui/ThemeLabel.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace SettingsKit {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent)
{
    auto* label = ThemeLabel::plain(text, font, color, parent);
    label->setWordWrap(wraps);
    return label;
}

} // namespace SettingsKit
