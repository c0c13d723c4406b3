#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the prompt and macro editors are drawn with.

// A read-only, selectable plain-text label that wraps (prompt texts, results).
QLabel* promptSelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A standard button with its title in the caption style.
class QPushButton* promptCaptionButton(const QString& title, QWidget* parent);
