/*
 * Turns a dotted symbol name into a picture in two steps: a static table gives the name's ligature
 * text, and shaping that text with the icon font yields the glyph that is painted centred on a
 * transparent image. The font sits in one process-wide holder, filled by the first call that needs
 * it and reached by the others through loaded(). A failed load is remembered, so drawing then
 * gives blank images without going back to the disk. emptyFontCache() resets that holder, after
 * which the next drawing call loads the file afresh, so callers need no set-up call and no
 * particular order.
 */
#include "ui/SymbolIcons.h"

#include "platform/Logging.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// Expands the header's list a second time, now into strings instead of constants, so a name added
// there turns up here without an edit. Each entry's macro ends in a comma, and the one left after
// the last name is allowed inside the braces.
QStringList SymbolNames::all()
{
#define ZK_SYMBOL_NAME_ENTRY(identifier, name) QStringLiteral(name),
    return {ZK_SYMBOL_NAMES(ZK_SYMBOL_NAME_ENTRY)};
#undef ZK_SYMBOL_NAME_ENTRY
}

namespace SymbolIcons {

namespace {

// Maps symbol names to ligature texts. This table is kept by hand, apart from the ZK_SYMBOL_NAMES
// list, so a new name in that list needs an entry here too or it draws blank. The table may hold
// more than the list does: "sparkles" is here but has no constant. Several symbols may share one
// glyph, as "number" and "chevron.left.forwardslash.chevron.right" both give "code".
const QHash<QString, QString>& table()
{
    // Built on the first call and kept until the program ends, so lookups after that cost only a
    // hash search. Keys have to stay unique, since a hash holds one value per key and a repeated
    // key would silently leave just one of its two glyphs in use.
    static const QHash<QString, QString> t{
        // Menu-bar label
        {QStringLiteral("waveform"), QStringLiteral("graphic_eq")},
        {QStringLiteral("record.circle"), QStringLiteral("radio_button_checked")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("more_horiz")},
        // Settings window tabs
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("text.bubble"), QStringLiteral("chat")},
        {QStringLiteral("text.bubble.fill"), QStringLiteral("chat_bubble")},
        {QStringLiteral("eye.fill"), QStringLiteral("visibility")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("check_circle_outline")},
        {QStringLiteral("music.mic"), QStringLiteral("mic_external_on")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("build")},
        // Settings sheet
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("tune")},
        {QStringLiteral("macwindow"), QStringLiteral("web_asset")},
        {QStringLiteral("number"), QStringLiteral("code")},
        {QStringLiteral("person.circle.fill"), QStringLiteral("account_circle")},
        {QStringLiteral("person.2.fill"), QStringLiteral("group")},
        {QStringLiteral("creditcard.fill"), QStringLiteral("credit_card")},
        {QStringLiteral("lock.shield.fill"), QStringLiteral("verified_user")},
        {QStringLiteral("checkmark.icloud"), QStringLiteral("cloud_done")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("open_in_new")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("call_made")},
        // Full settings window
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("sync")},
        {QStringLiteral("key.fill"), QStringLiteral("vpn_key")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("keyboard_alt")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("volume_off")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("crop_free")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("content_paste")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("volume_down")},
        {QStringLiteral("text.book.closed.fill"), QStringLiteral("library_books")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("info")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("arrow_circle_down")},
        {QStringLiteral("star.fill"), QStringLiteral("star")},
        {QStringLiteral("star"), QStringLiteral("star_border")},
        {QStringLiteral("speaker.fill"), QStringLiteral("volume_mute")},
        {QStringLiteral("speaker.wave.3.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("pan_tool")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        // Common
        {QStringLiteral("mic.fill"), QStringLiteral("mic")},
        {QStringLiteral("mic.slash"), QStringLiteral("mic_off")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("center_focus_strong")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning_amber")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("download")},
        // Tray panel
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("error")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward")},
        {QStringLiteral("pencil"), QStringLiteral("edit")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("power"), QStringLiteral("power_settings_new")},
        {QStringLiteral("house"), QStringLiteral("home")},
        {QStringLiteral("book"), QStringLiteral("menu_book")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("chart.bar"), QStringLiteral("bar_chart")},
        {QStringLiteral("paintbrush"), QStringLiteral("brush")},
        {QStringLiteral("note.text"), QStringLiteral("sticky_note_2")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        {QStringLiteral("trash"), QStringLiteral("delete")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("file_upload")},
        {QStringLiteral("waveform.slash"), QStringLiteral("volume_off")},
        {QStringLiteral("chevron.up"), QStringLiteral("expand_less")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("account_circle")},
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("lock.shield"), QStringLiteral("security")},
        {QStringLiteral("command"), QStringLiteral("keyboard_command_key")},
        {QStringLiteral("option"), QStringLiteral("keyboard_option_key")},
        {QStringLiteral("globe"), QStringLiteral("language")},
        {QStringLiteral("hourglass"), QStringLiteral("hourglass_empty")},
        {QStringLiteral("clock"), QStringLiteral("schedule")},
        {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("plus.circle"), QStringLiteral("add_circle_outline")},
        // First-run window
        {QStringLiteral("checkmark.seal"), QStringLiteral("verified")},
        {QStringLiteral("envelope.badge"), QStringLiteral("mark_email_unread")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("verified_user")},
        {QStringLiteral("bolt"), QStringLiteral("bolt")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow_forward")},
        {QStringLiteral("cursorarrow.click.2"), QStringLiteral("ads_click")},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("filter_none")},
        {QStringLiteral("switch.2"), QStringLiteral("toggle_on")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("call_split")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("sunrise.fill"), QStringLiteral("wb_sunny")},
        // Main window
        {QStringLiteral("mic"), QStringLiteral("mic_none")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("feedback")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("forum")},
        {QStringLiteral("envelope.fill"), QStringLiteral("email")},
        {QStringLiteral("ellipsis.bubble.fill"), QStringLiteral("sms")},
        {QStringLiteral("play.fill"), QStringLiteral("play_arrow")},
    };
    // Returning a reference is sound because the table is static and outlives its callers.
    return t;
}

// Used in two places: loaded() maps this file, and emptyFontCache() registers and removes it to
// disturb the font database.
const QString kFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

// The font comes from its file, not through the font database: asked for by family, the
// database hands over whichever file of that family fontconfig ranks first (the package
// also installs .woff2 and .woff files, which FreeType would decompress into the heap).
// The file is mapped, so its pages are shared and only the glyphs drawn are read.
struct LoadedFont {
    // Set once loading has been attempted, whether or not it worked. It is what tells "not loaded
    // yet" from "could not be loaded", as raw is invalid in both cases.
    bool tried = false;
    // Owns the mapping whose bytes raw reads in place, so it has to live at least as long as raw.
    // Being declared before raw, it is also destroyed after it.
    QFile file;
    // Stays default-constructed, and so invalid, until a load succeeds.
    QRawFont raw;
};

// The single holder that loaded() fills and emptyFontCache() clears. As a function-local static it
// is created at first use, not at program start.
LoadedFont& loadedFont()
{
    static LoadedFont font;
    return font;
}

// Loads the font on the first call and hands back the stored result on later ones. The reference
// may be to an invalid font, so callers check isValid() before drawing with it.
const QRawFont& loaded()
{
    LoadedFont& font = loadedFont();
    if (!font.tried) {
        // Marked before the attempt, so a missing file is tried and warned about once, not for
        // every icon drawn. emptyFontCache() clears the mark and thereby allows another try.
        font.tried = true;
        font.file.setFileName(kFontFile);
        // A file that can't be opened and one that can't be mapped both end as a null pointer
        // here. The size is read only after the open has succeeded.
        uchar* bytes = font.file.open(QIODevice::ReadOnly) ? font.file.map(0, font.file.size()) : nullptr;
        // fromRawData() wraps the mapped bytes without copying them, which is why the mapping must
        // outlast the font. The size of 32 pixels is only a starting value, because font() sets
        // the wanted size on a copy.
        if (bytes)
            font.raw.loadFromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), font.file.size()), 32,
                                  QFont::PreferDefaultHinting);
        // Covers three failures with one test: the file did not open, it did not map, or its bytes
        // were not accepted as a font.
        if (!font.raw.isValid())
            qCWarning(lcApp, "Icon font %s could not be loaded; symbols will not show", qPrintable(kFontFile));
    }
    return font.raw;
}

// One line of `text` shaped with the icon font, which turns a ligature into its glyph.
void layOut(QTextLayout& layout, const QRawFont& font)
{
    layout.setRawFont(font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

// The lookup does not add missing names to the table. An empty result is how image() recognises an
// unknown symbol.
QString ligature(const QString& symbolName)
{
    return table().value(symbolName);
}

// Comes from the hash, so the order is unspecified, whereas SymbolNames::all() follows the order
// of its list. Sort the result or compare it as a set where order matters.
QStringList knownSymbols()
{
    return table().keys();
}

// Triggers the load if it has not been tried yet, so the first call may read the file and log the
// warning.
bool fontAvailable()
{
    return loaded().isValid();
}

QRawFont font(int pixelSize)
{
    // Works on a copy: changing the pixel size detaches it, and the shared font in the holder
    // keeps its own size for the next caller.
    QRawFont f = loaded();
    // An invalid font is passed on untouched, leaving the caller to test for it.
    if (f.isValid())
        f.setPixelSize(pixelSize);
    return f;
}

// Always returns an image of the requested size, even when there is nothing to draw. An unknown
// symbol or a missing font gives a fully transparent one, so callers need no null check and their
// layout keeps its space.
QImage image(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    // Zero, the default argument, and negative values mean "use the application's ratio". Without
    // an application object the ratio falls back to 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    // Rounds to whole device pixels: size 20 at ratio 1.5 gives 30, and size 15 at 1.25 gives
    // 18.75, so 19. The lower bound of 1 keeps a size of 0 from producing a null image, which
    // could not be painted on.
    const int pixels = std::max(1, int(std::lround(size * ratio)));
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Makes the image report its size in device-independent units, 40 pixels at ratio 2 counting
    // as 20. It also makes a painter on the image scale by that ratio, which the inverse scale
    // below cancels.
    img.setDevicePixelRatio(ratio);
    // A new QImage has uninitialised contents, so without this fill the early returns would hand
    // out random pixels.
    img.fill(Qt::transparent);
    const QString glyph = ligature(symbolName);
    if (glyph.isEmpty()) {
        // Remembers the names already warned about for the life of the process, so a symbol that
        // is redrawn often logs a single line. emptyFontCache() leaves this set alone.
        static QSet<QString> reported;
        if (!reported.contains(symbolName)) {
            reported.insert(symbolName);
            qCWarning(lcApp, "No icon for symbol %s", qPrintable(symbolName));
        }
        return img;
    }
    // Asks for the font at the device pixel size, not at `size`: for 20 at ratio 2 the glyph is
    // shaped at 40 pixels instead of being enlarged from 20.
    const QRawFont raw = font(pixels);
    if (!raw.isValid())
        return img;
    QTextLayout layout(glyph);
    layOut(layout, raw);
    const QTextLine line = layout.lineAt(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    // The glyph is laid out in device pixels, so it is hinted at the size it is shown.
    p.scale(1 / ratio, 1 / ratio);
    // Centred as a line of text is: its advance across, its ascent and descent down.
    layout.draw(&p, QPointF((pixels - line.naturalTextWidth()) / 2, (pixels - line.height()) / 2));
    return img;
}

// Can be called at any time between drawings, also when the font was never loaded. The cost falls
// on the next drawing call, which maps the file and builds the glyphs again.
void emptyFontCache()
{
    LoadedFont& font = loadedFont();
    // The icon font's engines and glyphs go with the font itself; it is loaded again from
    // its file for whoever draws next.
    font.raw = QRawFont();
    // Closed only after raw has been replaced, so the holder's font no longer refers to the file's
    // bytes when the file is let go.
    font.file.close();
    // Without this, loaded() would take the emptied font for its final result and every later
    // symbol would be blank.
    font.tried = false;
    // Qt's cache of the other fonts' engines keeps a timer waking the application every
    // 10 s to age it; a change of the font database empties it.
    const int id = QFontDatabase::addApplicationFont(kFontFile);
    // A negative id means that the file could not be registered, so there is nothing to take back.
    // Otherwise the font is removed at once, since it was added only for the change this causes in
    // the database and drawing does not go through it.
    if (id >= 0)
        QFontDatabase::removeApplicationFont(id);
}

// Runs the whole path once, from table to painted glyph, and drops the image, so the colour does
// not matter. The ratio is given explicitly so that the application's is not asked for.
void warmUp()
{
    (void)image(QStringLiteral("waveform"), 20, Qt::black, 1.0);
}

// Builds both pixmaps straight away. As it creates QPixmap objects, it needs a running
// QGuiApplication, which image() alone does not ask for.
QIcon icon(const QString& symbolName, int size, const QColor& color)
{
    QIcon result;
    // Size 20 gives pixmaps of 20 and 40 pixels, both counting as 20 device-independent units, and
    // QIcon picks the one that suits the screen. An unknown symbol adds two transparent pixmaps
    // but logs once.
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(QPixmap::fromImage(image(symbolName, size, color, ratio)));
    return result;
}

} // namespace SymbolIcons
