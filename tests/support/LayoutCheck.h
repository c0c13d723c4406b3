#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Walks a shown window's visible widgets and reports what a user would see as broken:
//  - textCut: a label's or button's text does not fit its rectangle (wrapped: the height
//    for its width is above its height; one line: wider or taller than its contents);
//    a text the view elided itself ends in "…" and fits by construction, unless it is one
//    of the app's own texts (`ownTexts`), which are shown whole: a label or a painted line
//    that shows an own text's start followed by "…" is cut too, and where own texts are
//    given, any text a widget paints past its rectangle (or its mask) is; a closed drop-down's
//    drawn text is wider than its edit field; a framed push button's title comes within
//    6 px of its frame;
//  - outsideViewport: a visible child lies outside its scroll viewport's width, whatever the
//    scroll bar policy, unless the scroll area carries "layoutCheckScrollsSideways" (or
//    outside its parent anywhere else);
//  - overlap: two visible sibling widgets overlap;
//  - enabledLooking: a disabled control whose palette's Disabled colours are its Active ones;
//  - offTheme: the window is not drawn in the app's style and palette (Qt's default grey
//    and blue, or another style than the app's);
//  - tooClose: in a widget carrying the dynamic property "layoutCheckMinimumGap" (an int N),
//    two shown children lie closer than N px, one above the other or side by side; children
//    that carry the same "layoutCheckGroup" name belong together and only must not touch;
//  - needlessScrollBar: a scroll area shows a scroll bar while its content would fit (nothing
//    to scroll, or a content whose own height for the viewport's width fits the viewport),
//    or shows one at all where it carries "layoutCheckFitsWithoutScrolling" (a column that
//    is meant to fit its window and scrolls only as a last resort).
// A widget that is meant to lie over a sibling (a badge on an icon) carries the dynamic
// property "layoutCheckOverlays" set to true.
namespace LayoutCheck {

enum class Rule { textCut, outsideViewport, overlap, enabledLooking, offTheme, tooClose, needlessScrollBar };

struct Fault {
    Rule rule;
    QString widget; // class, object name and the chain of named ancestors
    QString text;   // the text it shows, if any
    QString detail;
};

QList<Fault> faults(const QWidget& root, const QStringList& ownTexts = {});
// One line per fault, for a test's failure message.
QString describe(const QList<Fault>& faults);
const char* ruleName(Rule rule);

// Adds a test failure listing every fault of the window (named `where`).
void expectClean(const QWidget& root, const QString& where, const QStringList& ownTexts = {});

} // namespace LayoutCheck
