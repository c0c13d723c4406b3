#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace SettingsKit {

// A label for text handed in from outside: never read as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps = false,
                   QWidget* parent = nullptr);

} // namespace SettingsKit
