/*
 * Holds the symbol names in a single macro list and declares the functions that draw them. The
 * list takes another macro, X, and applies it to each pair of identifier and name; here that
 * produces one typed constant per symbol, and in the source file the same list produces the
 * strings of all(). A constant or a plain name is then passed to image() or icon(), which look it
 * up in a separate table of ligatures and draw it with the icon font. Loading happens on demand,
 * so warmUp() is optional and drawing still works after emptyFontCache().
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QStringList>

// Every system symbol name the interface draws, in this one list: code names a symbol
// through the constants below (or, for the tab and menu-bar tables, by a name that is
// on the list), and a test draws each one.
#define ZK_SYMBOL_NAMES(X)                                                                                             \
    X(waveform, "waveform")                                                                                            \
    X(recordCircle, "record.circle")                                                                                   \
    X(ellipsisCircle, "ellipsis.circle")                                                                               \
    X(gearshape, "gearshape")                                                                                          \
    X(sliderHorizontal3, "slider.horizontal.3")                                                                        \
    X(macwindow, "macwindow")                                                                                          \
    X(number, "number")                                                                                                \
    X(personCircleFill, "person.circle.fill")                                                                          \
    X(person2Fill, "person.2.fill")                                                                                    \
    X(creditcardFill, "creditcard.fill")                                                                               \
    X(lockShieldFill, "lock.shield.fill")                                                                              \
    X(checkmarkIcloud, "checkmark.icloud")                                                                             \
    X(xmark, "xmark")                                                                                                  \
    X(arrowUpRightSquare, "arrow.up.right.square")                                                                     \
    X(arrowUpRight, "arrow.up.right")                                                                                  \
    X(textBubble, "text.bubble")                                                                                       \
    X(textBubbleFill, "text.bubble.fill")                                                                              \
    X(eyeFill, "eye.fill")                                                                                             \
    X(checkmarkCircle, "checkmark.circle")                                                                             \
    X(exclamationmarkTriangle, "exclamationmark.triangle")                                                             \
    X(musicMic, "music.mic")                                                                                           \
    X(clockArrowCirclepath, "clock.arrow.circlepath")                                                                  \
    X(wrenchAndScrewdriver, "wrench.and.screwdriver")                                                                  \
    X(power, "power")                                                                                                  \
    X(arrowTriangle2Circlepath, "arrow.triangle.2.circlepath")                                                         \
    X(keyFill, "key.fill")                                                                                             \
    X(globe, "globe")                                                                                                  \
    X(keyboardFill, "keyboard.fill")                                                                                   \
    X(speakerSlashFill, "speaker.slash.fill")                                                                          \
    X(rectangleDashed, "rectangle.dashed")                                                                             \
    X(docOnClipboard, "doc.on.clipboard")                                                                              \
    X(speakerWave2Fill, "speaker.wave.2.fill")                                                                         \
    X(textBookClosedFill, "text.book.closed.fill")                                                                     \
    X(infoCircleFill, "info.circle.fill")                                                                              \
    X(arrowDownCircle, "arrow.down.circle")                                                                            \
    X(arrowDownCircleFill, "arrow.down.circle.fill")                                                                   \
    X(starFill, "star.fill")                                                                                           \
    X(star, "star")                                                                                                    \
    X(docOnDoc, "doc.on.doc")                                                                                          \
    X(checkmark, "checkmark")                                                                                          \
    X(speakerFill, "speaker.fill")                                                                                     \
    X(speakerWave3Fill, "speaker.wave.3.fill")                                                                         \
    X(handRaisedFill, "hand.raised.fill")                                                                              \
    X(chevronDown, "chevron.down")                                                                                     \
    X(house, "house")                                                                                                  \
    X(noteText, "note.text")                                                                                           \
    X(chartBar, "chart.bar")                                                                                           \
    X(book, "book")                                                                                                    \
    X(hourglass, "hourglass")                                                                                          \
    X(clock, "clock")                                                                                                  \
    X(questionmarkCircle, "questionmark.circle")                                                                       \
    X(exclamationmarkTriangleFill, "exclamationmark.triangle.fill")                                                    \
    X(xmarkCircleFill, "xmark.circle.fill")                                                                            \
    X(keyboard, "keyboard")                                                                                            \
    X(personCropCircle, "person.crop.circle")                                                                          \
    X(checkmarkSeal, "checkmark.seal")                                                                                 \
    X(envelopeBadge, "envelope.badge")                                                                                 \
    X(checkmarkShield, "checkmark.shield")                                                                             \
    X(bolt, "bolt")                                                                                                    \
    X(lockShield, "lock.shield")                                                                                       \
    X(exclamationmarkCircleFill, "exclamationmark.circle.fill")                                                        \
    X(arrowRight, "arrow.right")                                                                                       \
    X(cursorarrowClick2, "cursorarrow.click.2")                                                                        \
    X(rectangleOnRectangle, "rectangle.on.rectangle")                                                                  \
    X(switch2, "switch.2")                                                                                             \
    X(arrowTriangleBranch, "arrow.triangle.branch")                                                                    \
    X(wandAndStars, "wand.and.stars")                                                                                  \
    X(checkmarkCircleFill, "checkmark.circle.fill")                                                                    \
    X(circle, "circle")                                                                                                \
    X(plusCircle, "plus.circle")                                                                                       \
    X(micFill, "mic.fill")                                                                                             \
    X(cameraViewfinder, "camera.viewfinder")                                                                           \
    X(mic, "mic")                                                                                                      \
    X(micSlash, "mic.slash")                                                                                           \
    X(magnifyingglass, "magnifyingglass")                                                                              \
    X(lock, "lock")                                                                                                    \
    X(plus, "plus")                                                                                                    \
    X(trash, "trash")                                                                                                  \
    X(arrowClockwise, "arrow.clockwise")                                                                               \
    X(squareAndArrowUp, "square.and.arrow.up")                                                                         \
    X(waveformSlash, "waveform.slash")                                                                                 \
    X(chevronUp, "chevron.up")                                                                                         \
    X(chevronLeftForwardslashChevronRight, "chevron.left.forwardslash.chevron.right")                                  \
    X(exclamationmarkBubble, "exclamationmark.bubble")                                                                 \
    X(bubbleLeftAndBubbleRightFill, "bubble.left.and.bubble.right.fill")                                               \
    X(envelopeFill, "envelope.fill")                                                                                   \
    X(ellipsisBubbleFill, "ellipsis.bubble.fill")                                                                      \
    X(playFill, "play.fill")                                                                                           \
    X(stopFill, "stop.fill")                                                                                           \
    X(chevronRight, "chevron.right")                                                                                   \
    X(pencil, "pencil")                                                                                                \
    X(arrowDown, "arrow.down")

namespace SymbolNames {
// Turns one list entry into a constant: X(recordCircle, "record.circle") becomes `inline constexpr
// QLatin1String recordCircle{"record.circle"};`. The identifier is spelled separately because the
// dots of a symbol name can't stand in a C++ identifier. `inline` lets many source files include
// this header and still share one definition of each constant. The semicolon belongs to the macro,
// as the list puts no separator between its entries. QLatin1String keeps only a pointer and a
// length, so the constants need no allocation or start-up code, and one converts to QString when
// passed to the functions below.
#define ZK_SYMBOL_NAME_CONSTANT(identifier, name) inline constexpr QLatin1String identifier{name};
// Expands the whole list inside this namespace, so a symbol is written as SymbolNames::gearshape
// and a misspelt constant fails to compile, whereas a misspelt string would only show up as a
// blank image and a warning when drawn. Two entries with the same identifier would not compile
// either, but two identifiers with the same name would pass unnoticed. When adding an entry, keep
// the backslash at the end of every line but the last, or the list ends early. The helper macro is
// undefined right after use so that it does not leak into files that include this header;
// ZK_SYMBOL_NAMES itself stays defined, because all() needs it.
ZK_SYMBOL_NAMES(ZK_SYMBOL_NAME_CONSTANT)
#undef ZK_SYMBOL_NAME_CONSTANT

// Every name of the list, in its order.
QStringList all();
} // namespace SymbolNames

// System symbol names drawn with glyphs of the Material Icons font. A name missing from
// the table draws nothing and logs once.
namespace SymbolIcons {

// The Material Icons ligature that draws the symbol; empty for an unknown name.
QString ligature(const QString& symbolName);
// Every symbol name in the table.
QStringList knownSymbols();
// The icon font at a pixel size, from its file in Debian's fonts-material-design-icons-iconfont;
// not valid when that file could not be loaded.
QRawFont font(int pixelSize);
// True when the icon font could be loaded.
bool fontAvailable();
// Loads the icon font and draws one glyph, so that the first icon finds the font and its
// glyph engine ready.
void warmUp();
// Lets the icon font and Qt's cache of font engines and their glyphs go (that cache
// otherwise keeps a timer waking the application every 10 s to age it); the icon font
// stays available.
void emptyFontCache();
// The symbol as an image of `size` × `size` pixels in `color` on transparency, drawn at
// `devicePixelRatio` (by default the application's, so it stays sharp on a scaled screen;
// its device-independent size is still `size`).
QImage image(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio = 0);
// The symbol at 1x and at 2x.
QIcon icon(const QString& symbolName, int size, const QColor& color);

} // namespace SymbolIcons
