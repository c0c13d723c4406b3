#include "ui/ThemeScrollBar.h"

#include "ui/ZerbKorvelTheme.h"

#include <QScrollBar>

namespace T = ZerbKorvelTheme;

namespace ThemeScrollBar {

namespace {
QString rgba(QColor color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}
} // namespace

void makeSlim(QScrollBar* bar)
{
    // A page's bar stands between the window's columns: a thin rounded thumb in the ink of
    // the page, no groove and no arrows, so it reads as the scroll indicator it is.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; border: none; background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(rgba(T::ink(), 0.22), rgba(T::ink(), 0.42)));
}

} // namespace ThemeScrollBar
