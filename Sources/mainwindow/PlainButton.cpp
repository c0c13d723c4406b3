/*
 * Builds push buttons whose text colour, extra style and dimmed disabled state come from one
 * generated style sheet.
 */
#include "mainwindow/PlainButton.h"

#include "ui/FocusRingButton.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

namespace T = ZerbKorvelTheme;

namespace MainWindowWidgets {

QString css(const QColor& color)
{
    // Alpha is written as a fraction with three decimals, so 128 of 255 becomes 0.502.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The given style text lands inside the QPushButton braces, so it must be declarations without a
// selector. The button gets no parent here; the caller has to give it one.
QPushButton* plainButton(const QString& text, const QString& symbolName, const QFont& font, const QColor& color,
                         const QString& styleSheet)
{
    auto* b = new FocusRingButton(text);
    if (!symbolName.isEmpty()) {
        b->setIcon(SymbolIcons::icon(symbolName, 14, color));
        b->setIconSize(QSize(12, 12));
    }
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    // A style sheet's colour reaches the disabled state too unless it names its own.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; %2 } QPushButton:disabled { color: %3; }")
                         .arg(css(color), styleSheet, css(T::withOpacity(color, 0.4))));
    return b;
}

} // namespace MainWindowWidgets
