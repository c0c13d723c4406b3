#include "platform/x11/X11KeyEventSource.h"

#include "platform/KeySymbolTable.h"
#include "platform/Logging.h"
#include "platform/x11/X11ErrorTrap.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
// Xlib's Status macro would hide ours.
#undef Status

#include <cstring>
#include <map>

namespace {

// X key codes (8..255) live in a space of their own; the numbers collide with the
// model's virtual key codes.
enum class X11KeyCode : quint8 {};

constexpr quint8 raw(X11KeyCode code)
{
    return static_cast<quint8>(code);
}

// Printable keys by their XKB position name, so that the layout does not matter.
std::optional<VirtualKeyCode> virtualKeyCodeForKeyName(const char* name)
{
    struct Row {
        const char* name;
        quint16 code;
    };
    static const Row rows[] = {
        {"AE01", 18}, {"AE02", 19}, {"AE03", 20}, {"AE04", 21}, {"AE05", 23}, {"AE06", 22}, {"AE07", 26},
        {"AE08", 28}, {"AE09", 25}, {"AE10", 29}, {"AE11", 27}, {"AE12", 24}, {"AD01", 12}, {"AD02", 13},
        {"AD03", 14}, {"AD04", 15}, {"AD05", 17}, {"AD06", 16}, {"AD07", 32}, {"AD08", 34}, {"AD09", 31},
        {"AD10", 35}, {"AD11", 33}, {"AD12", 30}, {"AC01", 0},  {"AC02", 1},  {"AC03", 2},  {"AC04", 3},
        {"AC05", 5},  {"AC06", 4},  {"AC07", 38}, {"AC08", 40}, {"AC09", 37}, {"AC10", 41}, {"AC11", 39},
        {"AB01", 6},  {"AB02", 7},  {"AB03", 8},  {"AB04", 9},  {"AB05", 11}, {"AB06", 45}, {"AB07", 46},
        {"AB08", 43}, {"AB09", 47}, {"AB10", 44}, {"TLDE", 50}, {"BKSL", 42}, {"AC12", 42}, {"LSGT", 10},
        {"SPCE", 49},
    };
    for (const Row& row : rows) {
        if (std::strncmp(name, row.name, XkbKeyNameLength) == 0)
            return VirtualKeyCode{row.code};
    }
    return std::nullopt;
}

bool isModifierKey(VirtualKeyCode code)
{
    const quint16 r = rawKeyCode(code);
    return r >= 54 && r <= 63 && r != 57;
}

struct GrabRecord {
    bool anyModifier = false;   // one grab covers every modifier state
    QList<unsigned int> masks; // else the states grabbed one by one
};

} // namespace

struct X11KeyEventSource::Impl {
    X11KeyEventSource* q = nullptr;
    QString displayName;
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection aboutToBlock;

    QList<Subscriber*> subscribers;
    QHash<Subscriber*, QList<KeyGrab>> grabsBySubscriber;

    QHash<quint8, VirtualKeyCode> virtualByX11;
    QMultiHash<quint16, X11KeyCode> x11ByVirtual;
    unsigned int commandMask = Mod4Mask, optionMask = Mod1Mask, numLockMask = Mod2Mask;
    QList<unsigned int> lockVariants;
    QList<unsigned int> enumerableBits;

    std::map<quint8, GrabRecord> grabbed;
    QSet<quint8> down;
    // Raw presses of grabbed keys whose frozen core press is still to come, with the answer.
    QHash<quint8, bool> awaitingCore;
    // Presses answered from the core event, whose raw event is still to come.
    QSet<quint8> answeredFromCore;
    std::optional<quint8> activeGrabKey;
    bool dispatching = false;

    Status open();
    void close();
    void readKeymap();
    void readModifierMasks();
    void processEvents();
    void handleRaw(XIRawEvent* event, bool press);
    void handleCorePress(XKeyEvent* event);
    bool pressed(quint8 code, bool repeatFlag);
    void released(quint8 code);
    bool dispatch(VirtualKeyCode code, bool isDown, bool isRepeat);
    VirtualKeyCodeSet heldModifiers() const;
    void grabKey(quint8 code);
    void ungrabKey(quint8 code);
    bool grabbedWith(quint8 code, unsigned int mask) const;
    void syncGrabs();
    Status checkRequired(const QList<KeyGrab>& grabs) const;
    unsigned int maskFor(int requiredModifiers) const;
};

Status X11KeyEventSource::Impl::open()
{
    if (display)
        return Status::success();
    const QByteArray name = displayName.toLocal8Bit();
    display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return Status::failure(QStringLiteral("the X display cannot be opened"));
    // While we hold the keyboard for a swallowed key, a held key's autorepeat would
    // otherwise reach us as release/press pairs and end a hold shortcut after the
    // repeat delay.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) {
        close();
        return Status::failure(QStringLiteral("the X server has no XInput extension"));
    }
    // Raw events reach every client, grabs or not, from version 2.1 on.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        close();
        return Status::failure(QStringLiteral("the X server's XInput is older than 2.1"));
    }
    root = DefaultRootWindow(display);

    unsigned char maskBytes[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBytes, XI_RawKeyPress);
    XISetMask(maskBytes, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(maskBytes)), maskBytes};
    {
        X11ErrorTrap trap(display);
        XISelectEvents(display, root, &mask, 1);
        if (trap.failed()) {
            close();
            return Status::failure(QStringLiteral("raw key events cannot be selected"));
        }
    }
    int xkbEvent = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display, nullptr, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    readKeymap();
    readModifierMasks();

    // Keys already held when we start listening.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down.insert(quint8(code));
    }

    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { processEvents(); });
    // Xlib may have read events into its own queue during a reply; they would wait for
    // the next byte on the socket otherwise.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, q,
                                        [this] { processEvents(); });
    XFlush(display);
    return Status::success();
}

void X11KeyEventSource::Impl::close()
{
    QObject::disconnect(aboutToBlock);
    notifier.reset();
    if (display) {
        for (auto& [code, record] : grabbed) {
            Q_UNUSED(record);
            ungrabKey(code);
        }
        grabbed.clear();
        XCloseDisplay(display);
    }
    display = nullptr;
    down.clear();
    awaitingCore.clear();
    answeredFromCore.clear();
    activeGrabKey.reset();
    virtualByX11.clear();
    x11ByVirtual.clear();
}

void X11KeyEventSource::Impl::readKeymap()
{
    virtualByX11.clear();
    x11ByVirtual.clear();
    int minCode = 8, maxCode = 255;
    XDisplayKeycodes(display, &minCode, &maxCode);
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (xkb && XkbGetNames(display, XkbKeyNamesMask, xkb) != Success) {
        XkbFreeKeyboard(xkb, 0, True);
        xkb = nullptr;
    }
    for (int code = minCode; code <= maxCode; ++code) {
        std::optional<VirtualKeyCode> v =
            KeySymbolTable::virtualKeyCode(quint32(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0)));
        if (!v && xkb && xkb->names && xkb->names->keys)
            v = virtualKeyCodeForKeyName(xkb->names->keys[code].name);
        if (v) {
            virtualByX11.insert(quint8(code), *v);
            x11ByVirtual.insert(rawKeyCode(*v), X11KeyCode(code));
        }
    }
    if (xkb)
        XkbFreeKeyboard(xkb, 0, True);
}

void X11KeyEventSource::Impl::readModifierMasks()
{
    auto maskOf = [this](KeySym sym) -> unsigned int {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (!code)
            return 0;
        XModifierKeymap* map = XGetModifierMapping(display);
        unsigned int mask = 0;
        for (int mod = 0; mod < 8 && map; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[mod * map->max_keypermod + i] == code)
                    mask |= 1u << mod;
            }
        }
        if (map)
            XFreeModifiermap(map);
        return mask;
    };
    commandMask = maskOf(XK_Super_L) ? maskOf(XK_Super_L) : Mod4Mask;
    optionMask = maskOf(XK_Alt_L) ? maskOf(XK_Alt_L) : Mod1Mask;
    numLockMask = maskOf(XK_Num_Lock);
    lockVariants = {0, LockMask};
    if (numLockMask)
        lockVariants << numLockMask << (numLockMask | LockMask);
    enumerableBits.clear();
    for (unsigned int bit : {ShiftMask, ControlMask, Mod1Mask, Mod2Mask, Mod3Mask, Mod4Mask, Mod5Mask}) {
        if (bit != numLockMask)
            enumerableBits << bit;
    }
}

unsigned int X11KeyEventSource::Impl::maskFor(int required) const
{
    unsigned int mask = 0;
    if (required & commandModifier)
        mask |= commandMask;
    if (required & controlModifier)
        mask |= ControlMask;
    if (required & optionModifier)
        mask |= optionMask;
    if (required & shiftModifier)
        mask |= ShiftMask;
    return mask;
}

void X11KeyEventSource::Impl::grabKey(quint8 code)
{
    GrabRecord record;
    {
        X11ErrorTrap trap(display);
        XGrabKey(display, code, AnyModifier, root, False, GrabModeAsync, GrabModeSync);
        record.anyModifier = !trap.failed();
    }
    if (!record.anyModifier) {
        // Some state of this key is taken by another program: take the others one by one.
        const int combos = 1 << enumerableBits.size();
        for (int combo = 0; combo < combos; ++combo) {
            unsigned int base = 0;
            for (int bit = 0; bit < enumerableBits.size(); ++bit) {
                if (combo & (1 << bit))
                    base |= enumerableBits[bit];
            }
            for (unsigned int lock : lockVariants) {
                X11ErrorTrap trap(display);
                XGrabKey(display, code, base | lock, root, False, GrabModeAsync, GrabModeSync);
                if (!trap.failed())
                    record.masks << (base | lock);
            }
        }
    }
    grabbed[code] = record;
}

void X11KeyEventSource::Impl::ungrabKey(quint8 code)
{
    const auto it = grabbed.find(code);
    if (it == grabbed.end())
        return;
    X11ErrorTrap trap(display);
    if (it->second.anyModifier) {
        XUngrabKey(display, code, AnyModifier, root);
    } else {
        for (unsigned int mask : it->second.masks)
            XUngrabKey(display, code, mask, root);
    }
}

bool X11KeyEventSource::Impl::grabbedWith(quint8 code, unsigned int mask) const
{
    const auto it = grabbed.find(code);
    if (it == grabbed.end())
        return false;
    if (it->second.anyModifier)
        return true;
    for (unsigned int lock : lockVariants) {
        if (!it->second.masks.contains(mask | lock))
            return false;
    }
    return true;
}

void X11KeyEventSource::Impl::syncGrabs()
{
    QSet<quint8> wanted;
    for (const auto& list : std::as_const(grabsBySubscriber)) {
        for (const KeyGrab& g : list) {
            const auto codes = x11ByVirtual.values(rawKeyCode(g.keyCode));
            for (X11KeyCode c : codes)
                wanted.insert(raw(c));
        }
    }
    for (auto it = grabbed.begin(); it != grabbed.end();) {
        if (!wanted.contains(it->first)) {
            ungrabKey(it->first);
            awaitingCore.remove(it->first);
            it = grabbed.erase(it);
        } else {
            ++it;
        }
    }
    for (quint8 code : std::as_const(wanted)) {
        if (!grabbed.count(code))
            grabKey(code);
    }
    XFlush(display);
}

Status X11KeyEventSource::Impl::checkRequired(const QList<KeyGrab>& grabs) const
{
    for (const KeyGrab& g : grabs) {
        const auto codes = x11ByVirtual.values(rawKeyCode(g.keyCode));
        if (codes.isEmpty()) {
            // This keyboard has no such key; there is nothing to press, nor to grab.
            qCInfo(lcShortcuts) << "No key on this keyboard for shortcut key code" << rawKeyCode(g.keyCode);
            continue;
        }
        if (!g.mustSucceed)
            continue;
        const unsigned int mask = maskFor(g.requiredModifiers);
        bool ok = false;
        for (X11KeyCode c : codes)
            ok = ok || grabbedWith(raw(c), mask);
        if (!ok)
            return Status::failure(QStringLiteral("shortcut key code %1 is grabbed by another program")
                                       .arg(rawKeyCode(g.keyCode)));
    }
    for (const KeyGrab& g : grabs) {
        if (g.mustSucceed)
            continue;
        for (X11KeyCode c : x11ByVirtual.values(rawKeyCode(g.keyCode))) {
            if (!grabbedWith(raw(c), 0))
                qCInfo(lcShortcuts) << "Shortcut key code" << rawKeyCode(g.keyCode)
                                    << "is partly grabbed by another program; it cannot always be swallowed";
        }
    }
    return Status::success();
}

VirtualKeyCodeSet X11KeyEventSource::Impl::heldModifiers() const
{
    VirtualKeyCodeSet held;
    for (quint8 code : down) {
        const auto it = virtualByX11.constFind(code);
        if (it != virtualByX11.constEnd() && isModifierKey(*it))
            held.insert(*it);
    }
    return held;
}

bool X11KeyEventSource::Impl::dispatch(VirtualKeyCode code, bool isDown, bool isRepeat)
{
    const KeyInput input{code, isDown, isRepeat, heldModifiers()};
    bool swallow = false;
    QPointer<X11KeyEventSource> guard(q);
    const QList<Subscriber*> current = subscribers;
    dispatching = true;
    for (Subscriber* s : current) {
        if (!guard)
            return false;
        if (subscribers.contains(s) && s->handleKeyInput(input))
            swallow = true;
    }
    if (guard)
        dispatching = false;
    return swallow;
}

bool X11KeyEventSource::Impl::pressed(quint8 code, bool repeatFlag)
{
    const bool isRepeat = repeatFlag || down.contains(code);
    down.insert(code);
    const auto it = virtualByX11.constFind(code);
    if (it == virtualByX11.constEnd())
        return false;
    return dispatch(*it, true, isRepeat);
}

void X11KeyEventSource::Impl::released(quint8 code)
{
    // Seen already, from the other event stream.
    if (!down.remove(code))
        return;
    awaitingCore.remove(code);
    answeredFromCore.remove(code);
    const auto it = virtualByX11.constFind(code);
    if (it != virtualByX11.constEnd())
        dispatch(*it, false, false);
}

void X11KeyEventSource::Impl::handleRaw(XIRawEvent* event, bool press)
{
    const quint8 code = quint8(event->detail);
    if (!press) {
        released(code);
        return;
    }
    if (answeredFromCore.remove(code))
        return;
    const bool swallow = pressed(code, (event->flags & XIKeyRepeat) != 0);
    if (grabbed.count(code) && !activeGrabKey)
        awaitingCore.insert(code, swallow);
}

void X11KeyEventSource::Impl::handleCorePress(XKeyEvent* event)
{
    const quint8 code = quint8(event->keycode);
    if (activeGrabKey) {
        // We hold the keyboard for a swallowed key: the server sends no raw events to
        // anyone now, so the core events delivered to us are the keyboard's only record.
        if (!answeredFromCore.contains(code)) {
            pressed(code, false);
            answeredFromCore.insert(code);
        }
        return;
    }
    bool swallow = false;
    if (auto it = awaitingCore.find(code); it != awaitingCore.end()) {
        swallow = *it;
        awaitingCore.erase(it);
    } else {
        swallow = pressed(code, false);
        answeredFromCore.insert(code);
    }
    if (!display)
        return;
    if (swallow) {
        activeGrabKey = code;
        XAllowEvents(display, AsyncKeyboard, event->time);
    } else {
        XAllowEvents(display, ReplayKeyboard, event->time);
    }
    XFlush(display);
}

void X11KeyEventSource::Impl::processEvents()
{
    if (!display || dispatching)
        return;
    QPointer<X11KeyEventSource> guard(q);
    while (guard && display && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode
            && XGetEventData(display, &event.xcookie)) {
            auto* rawEvent = static_cast<XIRawEvent*>(event.xcookie.data);
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
                handleRaw(rawEvent, type == XI_RawKeyPress);
            if (guard && display)
                XFreeEventData(display, &event.xcookie);
        } else if (event.type == KeyPress) {
            handleCorePress(&event.xkey);
        } else if (event.type == KeyRelease) {
            // Core releases reach us only while we hold the keyboard.
            const quint8 code = quint8(event.xkey.keycode);
            if (activeGrabKey && *activeGrabKey == code)
                activeGrabKey.reset();
            released(code);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            readKeymap();
            readModifierMasks();
        } else if (event.type >= LASTEvent) {
            // An XKB notification: the keyboard or its map changed.
            readKeymap();
            readModifierMasks();
        }
    }
}

X11KeyEventSource::X11KeyEventSource(QString displayName, QObject* parent)
    : KeyEventSource(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->displayName = std::move(displayName);
}

X11KeyEventSource::~X11KeyEventSource()
{
    d->close();
}

Status X11KeyEventSource::subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    const bool wasOpen = d->display != nullptr;
    if (Status opened = d->open(); !opened)
        return opened;
    d->grabsBySubscriber.insert(subscriber, grabs);
    d->syncGrabs();
    if (Status s = d->checkRequired(grabs); !s) {
        d->grabsBySubscriber.remove(subscriber);
        d->syncGrabs();
        if (!wasOpen && d->subscribers.isEmpty())
            d->close();
        return s;
    }
    if (!d->subscribers.contains(subscriber))
        d->subscribers << subscriber;
    return Status::success();
}

Status X11KeyEventSource::setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    if (!d->display || !d->subscribers.contains(subscriber))
        return Status::failure(QStringLiteral("not listening"));
    d->grabsBySubscriber.insert(subscriber, grabs);
    d->syncGrabs();
    return d->checkRequired(grabs);
}

void X11KeyEventSource::unsubscribe(Subscriber* subscriber)
{
    if (!d->subscribers.removeAll(subscriber) && !d->grabsBySubscriber.contains(subscriber))
        return;
    d->grabsBySubscriber.remove(subscriber);
    if (!d->display)
        return;
    if (d->subscribers.isEmpty()) {
        d->close();
        return;
    }
    d->syncGrabs();
}

VirtualKeyCodeSet X11KeyEventSource::heldModifierKeyCodes() const
{
    return d->heldModifiers();
}

std::optional<VirtualKeyCode> X11KeyEventSource::virtualKeyCodeForNativeKey(quint32 x11KeyCode) const
{
    if (x11KeyCode > 255)
        return std::nullopt;
    const auto it = d->virtualByX11.constFind(quint8(x11KeyCode));
    if (it == d->virtualByX11.constEnd())
        return std::nullopt;
    return *it;
}
