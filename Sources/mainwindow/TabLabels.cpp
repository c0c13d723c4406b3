/*
 * Small factories that give the tabs' labels, symbols and headings a common look. The text helpers
 * pass their fonts through tracked(), directly or by way of label(), except tabLead(), which uses
 * its font as it is.
 */
#include "mainwindow/TabLabels.h"

#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/RunsLabel.h"

#include <QLabel>
#include <QPixmap>

namespace T = ZerbKorvelTheme;

namespace MainWindowWidgets {

QFont tracked(QFont font, qreal tracking)
{
    // Zero leaves the font alone, so spacing it already carries survives. The font is a copy; the
    // caller's own is unchanged.
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, qreal tracking, bool wrap)
{
    auto* l = ThemeLabel::plain(text, tracked(font, tracking), color);
    l->setWordWrap(wrap);
    return l;
}

QLabel* symbol(const QString& name, int pixelSize, const QColor& color)
{
    // Created without a parent: the layout it is added to gives it one, and with it an owner.
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(SymbolIcons::image(name, pixelSize, color)));
    l->setFixedSize(pixelSize, pixelSize);
    l->setObjectName(QStringLiteral("symbol_") + name);
    return l;
}

QLabel* eyebrowLabel(const QString& text)
{
    return label(text, T::Typography::mono(10.5), T::muted(), 2.4);
}

RunsLabel* tabTitle(const QString& lead, const QString& accent)
{
    // Nothing here puts a space between the two runs, so the lead brings its own, as in "Подбираем
    // ".
    return new RunsLabel(
        {{lead, tracked(T::Typography::display(42), -0.8), T::ink()},
         {accent, tracked(T::Typography::display(42, QFont::Normal, true), -0.8), T::terracottaDeep()}});
}

RunsLabel* tabLead(const QString& text, int maxWidth)
{
    auto* paragraph = new RunsLabel({{text, T::Typography::body(13.5), T::warm()}}, 2);
    // An upper limit only; in a narrow column the paragraph may be narrower.
    paragraph->setMaximumWidth(maxWidth);
    return paragraph;
}

} // namespace MainWindowWidgets
