/*
 * Builds one XKB keymap and answers where keys sit in it, as evdev codes. The keymap comes from
 * the first source that compiles: the text the compositor hands its seat's keyboard, the names in
 * a settings file, or xkbcommon's defaults. The factories hand a context and a keymap to the
 * object, which holds both until it is destroyed. The lookups only read them, walking the key
 * codes from lowest to highest, and the chord methods put the codes found together into what a
 * sender presses.
 */
#include "platform/wayland/WaylandKeyboardKeymap.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/XkbKeyPositions.h"

#include <QFile>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Evdev codes are the XKB key codes of the evdev rules less 8.
constexpr quint32 evdevOffset = 8;
// A keymap from the compositor larger than this is not one.
constexpr quint32 keymapSizeLimit = 4u << 20;

// Filled by the listeners below while seatKeymap() dispatches. The Known flags say that an event
// has come, apart from what it said, so a wait also ends on "no keyboard" or on a keymap that
// can't be used.
struct SeatKeymapRead {
    bool capabilitiesKnown = false;
    bool hasKeyboard = false;
    bool keymapKnown = false;
    QByteArray text;
};

void onCapabilities(void* data, wl_seat*, uint32_t capabilities)
{
    auto* read = static_cast<SeatKeymapRead*>(data);
    read->capabilitiesKnown = true;
    // The capabilities are a bit set: a seat with pointer and keyboard sends 1 | 2 = 3 and passes,
    // a pointer alone sends 1 and does not.
    read->hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
}

// libwayland aborts the program when an event meets a null listener slot, so the events of no
// interest here need empty handlers too.
void onSeatName(void*, wl_seat*, const char*) {}

// The descriptor is ours once the event arrives and is closed on every path. An unknown format, a
// bad size or a failed mapping leaves the text empty but still counts as an answer, so the caller
// does not wait out its deadline.
void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* read = static_cast<SeatKeymapRead*>(data);
    read->keymapKnown = true;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= keymapSizeLimit) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const char* bytes = static_cast<const char*>(mapped);
            // The size counts the terminating zero, which the text must not keep: "ab" arrives as
            // 3 bytes and gives 2. The bound also stops the search at the end of the mapping if
            // there is no zero. The bytes are copied, as the mapping goes next.
            read->text = QByteArray(bytes, qsizetype(::strnlen(bytes, size)));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}

void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

// The keymap of the seat's keyboard as the compositor hands it to its clients; empty when
// the seat has no keyboard or the compositor did not say by the deadline.
QByteArray seatKeymap(WaylandDisplay& display, std::chrono::steady_clock::time_point deadline)
{
    quint32 version = 0;
    auto* seat = static_cast<wl_seat*>(display.bind(&wl_seat_interface, 5, &version));
    if (!seat)
        return {};
    SeatKeymapRead read;
    static const wl_seat_listener seatListener = {&onCapabilities, &onSeatName};
    // The listeners write to a local, so seat and keyboard must both be destroyed before this
    // function returns.
    wl_seat_add_listener(seat, &seatListener, &read);
    wl_keyboard* keyboard = nullptr;
    // hasKeyboard means something only after the wait has succeeded, hence the order of the test.
    // Both waits share one deadline: the second has what the first left over.
    if (display.dispatchUntil(deadline, [&read] { return read.capabilitiesKnown; }) && read.hasKeyboard) {
        keyboard = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener keyboardListener = {&onKeymap, &onEnter,     &onLeave,
                                                              &onKey,    &onModifiers, &onRepeatInfo};
        wl_keyboard_add_listener(keyboard, &keyboardListener, &read);
        display.dispatchUntil(deadline, [&read] { return read.keymapKnown; });
    }
    if (keyboard) {
        // The release requests tell the compositor that the object is gone, but exist only from a
        // certain version on; sending one to an older object is a protocol error. The destroy
        // calls drop just our side.
        if (version >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard);
        else
            wl_keyboard_destroy(keyboard);
    }
    if (version >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat);
    else
        wl_seat_destroy(seat);
    display.flush(deadline);
    return read.text;
}

// xkbcommon fills a null field from its defaults. The pointer returned belongs to `field` and is
// good only as long as that array lives unchanged.
const char* orNull(const QByteArray& field)
{
    return field.isEmpty() ? nullptr : field.constData();
}

} // namespace

// Takes over the caller's reference to each; the factories call it only with both non-null.
WaylandKeyboardKeymap::WaylandKeyboardKeymap(xkb_context* context, xkb_keymap* keymap)
    : m_context(context), m_keymap(keymap)
{
}

WaylandKeyboardKeymap::~WaylandKeyboardKeymap()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::unique_ptr<WaylandKeyboardKeymap> WaylandKeyboardKeymap::fromNames(const Names& names)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    const xkb_rule_names rules{nullptr, orNull(names.model), orNull(names.layout), orNull(names.variant),
                               orNull(names.options)};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        // No object owns the context yet, so it is released by hand.
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<WaylandKeyboardKeymap>(new WaylandKeyboardKeymap(context, keymap));
}

std::unique_ptr<WaylandKeyboardKeymap> WaylandKeyboardKeymap::fromText(const QByteArray& text)
{
    // seatKeymap() reports each of its failures as empty text, which becomes "none" here and sends
    // fromSession() on to its next source.
    if (text.isEmpty())
        return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.constData(), size_t(text.size()),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<WaylandKeyboardKeymap>(new WaylandKeyboardKeymap(context, keymap));
}

std::unique_ptr<WaylandKeyboardKeymap>
WaylandKeyboardKeymap::fromSession(WaylandDisplay* display, std::chrono::steady_clock::time_point deadline,
                                   const QString& systemSettingsFile)
{
    if (display) {
        if (auto keymap = fromText(seatKeymap(*display, deadline)))
            return keymap;
    }
    // xkbcommon reads XKB_DEFAULT_* itself for the fields left empty; the file counts
    // only where the environment says nothing.
    const bool environmentSays = !qEnvironmentVariableIsEmpty("XKB_DEFAULT_LAYOUT");
    // Only XKB_DEFAULT_LAYOUT decides: with just XKB_DEFAULT_VARIANT set the file is still read.
    // Unset and empty count the same.
    if (!environmentSays) {
        const Names system = systemSettings(systemSettingsFile);
        // A file that names no layout is passed over whole, its model and options included.
        if (!system.layout.isEmpty()) {
            if (auto keymap = fromNames(system))
                return keymap;
            qCWarning(lcPlatform, "The system's keyboard layout \"%s\" does not compile; the default layout is used",
                      system.layout.constData());
        }
    }
    if (auto keymap = fromNames({}))
        return keymap;
    // The defaults fail when the environment names a layout that does not compile. A layout given
    // outright goes before XKB_DEFAULT_LAYOUT. This too can fail, so the result may be null.
    return fromNames({{}, QByteArrayLiteral("us"), {}, {}});
}

WaylandKeyboardKeymap::Names WaylandKeyboardKeymap::systemSettings(const QString& path)
{
    Names names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // Covers a line without '=' (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        QByteArray value = line.mid(eq + 1).trimmed();
        // Quotes go only as a matching pair: "us,de" in quotes is 7 characters and keeps the 5
        // inside. The size test spares a lone quote, whose first and last character are the same
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (key == "XKBMODEL")
            names.model = value;
        else if (key == "XKBLAYOUT")
            names.layout = value;
        else if (key == "XKBVARIANT")
            names.variant = value;
        else if (key == "XKBOPTIONS")
            names.options = value;
    }
    return names;
}

QString WaylandKeyboardKeymap::defaultSystemSettings()
{
    return QStringLiteral("/etc/default/keyboard");
}

QByteArray WaylandKeyboardKeymap::text() const
{
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    QByteArray out(text);
    ::free(text);
    return out;
}

// The walk follows XKB codes, which need not rise with the model codes, so it can't stop at the
// first match. It goes through all keys and replaces the best one only by a lower model code.
Result<VirtualKeyCode> WaylandKeyboardKeymap::keyCodeForCharacter(QChar character) const
{
    // The first level holds what a key gives without Shift, so 'V' is looked up as 'v'.
    const char32_t target = character.toLower().unicode();
    std::optional<VirtualKeyCode> best;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        const std::optional<VirtualKeyCode> key =
            XkbKeyPositions::virtualKeyCode(xkb_keymap_key_get_name(m_keymap, code));
        if (!key || (best && rawKeyCode(*key) >= rawKeyCode(*best)))
            continue;
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &symbols);
        if (count > 0 && xkb_keysym_to_utf32(symbols[0]) == target)
            best = key;
    }
    if (!best)
        return Result<VirtualKeyCode>::failure(QStringLiteral("No key types the character in the current layout"));
    return *best;
}

std::optional<quint32> WaylandKeyboardKeymap::evdevCode(VirtualKeyCode key) const
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        // The codes are unsigned, so one below 8 would wrap around when the offset is taken off.
        // The V key, for example, has XKB code 55 and evdev code 47.
        if (code >= evdevOffset && XkbKeyPositions::virtualKeyCode(xkb_keymap_key_get_name(m_keymap, code)) == key)
            return code - evdevOffset;
    }
    return std::nullopt;
}

std::optional<quint32> WaylandKeyboardKeymap::evdevCodeForSymbol(quint32 symbol) const
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &symbols);
        for (int i = 0; i < count && code >= evdevOffset; ++i) {
            if (symbols[i] == symbol)
                return code - evdevOffset;
        }
    }
    return std::nullopt;
}

quint32 WaylandKeyboardKeymap::modifierMask(const char* name) const
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
    // A modifier's index is its bit: index 2 gives 1 << 2 = 4. A name the keymap lacks, or an
    // index with no bit in 32, gives 0, which changes nothing when or-ed into a chord's mask.
    return index == XKB_MOD_INVALID || index >= 32 ? 0 : 1u << index;
}

Result<WaylandKeyboardKeymap::Chord> WaylandKeyboardKeymap::pasteChord(PasteChord chord, VirtualKeyCode vKey) const
{
    // Modifiers are found by what they do and not by their place, so a layout that moves Control
    // to another key gets that key pressed. The right one serves only when there is no left one.
    const auto control = [this] {
        const std::optional<quint32> left = evdevCodeForSymbol(XKB_KEY_Control_L);
        return left ? left : evdevCodeForSymbol(XKB_KEY_Control_R);
    }();
    const auto shift = [this] {
        const std::optional<quint32> left = evdevCodeForSymbol(XKB_KEY_Shift_L);
        return left ? left : evdevCodeForSymbol(XKB_KEY_Shift_R);
    }();
    const bool withControl = chord == PasteChord::controlV || chord == PasteChord::controlShiftV;
    // Every chord but controlV holds Shift, so a value added to PasteChord gets Shift unless this
    // line says otherwise.
    const bool withShift = chord != PasteChord::controlV;
    if (withControl && !control)
        return Result<Chord>::failure(QStringLiteral("The keyboard has no Control key"));
    if (withShift && !shift)
        return Result<Chord>::failure(QStringLiteral("The keyboard has no Shift key"));

    Chord out;
    if (withControl) {
        out.modifiers.append(*control);
        out.modifierMask |= modifierMask(XKB_MOD_NAME_CTRL);
    }
    if (withShift) {
        out.modifiers.append(*shift);
        out.modifierMask |= modifierMask(XKB_MOD_NAME_SHIFT);
    }
    // Both Insert chords press the same keys, and vKey plays no part in them.
    if (chord == PasteChord::shiftInsert || chord == PasteChord::shiftInsertClipboard) {
        const std::optional<quint32> insert = evdevCodeForSymbol(XKB_KEY_Insert);
        if (!insert)
            return Result<Chord>::failure(QStringLiteral("The keyboard has no Insert key"));
        out.key = *insert;
        return out;
    }
    const std::optional<quint32> key = evdevCode(vKey);
    if (!key)
        return Result<Chord>::failure(QStringLiteral("Key %1 has no place on this keyboard").arg(rawKeyCode(vKey)));
    out.key = *key;
    return out;
}

Result<WaylandKeyboardKeymap::Chord> WaylandKeyboardKeymap::plainKey(VirtualKeyCode key) const
{
    const std::optional<quint32> code = evdevCode(key);
    if (!code)
        return Result<Chord>::failure(QStringLiteral("Key %1 has no place on this keyboard").arg(rawKeyCode(key)));
    return Chord{{}, *code, 0};
}
