#include "platform/x11/X11KeyEventSource.h"

#include "platform/Logging.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11IoErrors.h"
#include "platform/x11/X11KeyGrabs.h"
#include "platform/x11/X11Keymap.h"

#include <QHash>
#include <QSet>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's Status macro would hide ours.
#undef Status

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

bool isModifierKey(VirtualKeyCode code)
{
    const quint16 r = rawKeyCode(code);
    return r >= 54 && r <= 63 && r != 57;
}

using Clock = std::chrono::steady_clock;

// How long the main thread waits for the keyboard thread to take a subscriber's grabs.
constexpr auto commandBound = std::chrono::milliseconds(2000);
// How long grab changes wait for a grabbed press whose frozen core event has not come.
constexpr auto answerBound = std::chrono::milliseconds(200);
// How often a lost display is tried again.
constexpr auto reconnectInterval = std::chrono::milliseconds(250);

} // namespace

struct X11KeyEventSource::Impl {
    struct Command {
        enum class Type { subscribe, setGrabs, unsubscribe };
        Type type = Type::subscribe;
        Subscriber* subscriber = nullptr;
        QList<KeyGrab> grabs;
        // Empty when nobody waits for the outcome.
        std::shared_ptr<std::promise<Status>> result;
        // Set by a subscribe() that gave up waiting: the subscriber must not be added.
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    QString displayName;

    // Shared between the main thread and the keyboard thread.
    mutable std::mutex stateMutex;
    std::deque<Command> commands;
    QHash<quint8, VirtualKeyCode> keymapSnapshot;
    VirtualKeyCodeSet heldSnapshot;
    unsigned long resourceBase = 0; // a window of the open connection; 0 while closed
    unsigned long ownWindow = 0;    // that window, before the connection is announced
    int connectionsOpened = 0;
    // Held while subscribers are called: unsubscribe() takes it, so that no call reaches a
    // subscriber once it has returned.
    std::recursive_mutex dispatchMutex;
    QList<Subscriber*> subscribers;

    std::thread thread;
    std::atomic<bool> quitting{false};
    int wakeFd = -1;

    // The keyboard thread's own from here on.
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    bool ioError = false;
    bool keymapChanged = false;
    Clock::time_point nextReconnect{};
    QHash<Subscriber*, QList<KeyGrab>> grabsBySubscriber;

    X11Keymap keymap;
    X11KeyGrabs keyGrabs{keymap};
    QSet<quint8> down;
    // Held keys whose press the focused window never saw (swallowed, or pressed while we
    // held the keyboard).
    QSet<quint8> hiddenFromWindow;
    // Raw presses of grabbed keys whose frozen core press is still to come, with the answer.
    QHash<quint8, bool> awaitingCore;
    Clock::time_point awaitingSince{};
    // Presses answered from the core event, whose raw event is still to come.
    QSet<quint8> answeredFromCore;
    std::optional<quint8> activeGrabKey;

    ~Impl();
    void ensureThread();
    void post(Command command);
    void wake();
    void run();

    // Keyboard thread.
    void runCommands();
    Status execute(const Command& command);
    Status open();
    void announceConnection();
    void close();
    void connectionLost();
    void publishKeymap();
    void publishHeld();
    void refreshKeymap();
    void processEvents();
    void handleRaw(XIRawEvent* event, bool press);
    void handleCorePress(XKeyEvent* event);
    bool pressed(quint8 code, bool repeatFlag);
    void released(quint8 code);
    bool dispatch(VirtualKeyCode code, bool isDown, bool isRepeat);
    void dispatchReset();
    VirtualKeyCodeSet heldModifiers() const;
    void syncGrabs();
};

X11KeyEventSource::Impl::~Impl()
{
    if (thread.joinable()) {
        quitting = true;
        wake();
        thread.join();
    }
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void X11KeyEventSource::Impl::ensureThread()
{
    if (thread.joinable())
        return;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread([this] { run(); });
}

void X11KeyEventSource::Impl::post(Command command)
{
    {
        std::lock_guard lock(stateMutex);
        commands.push_back(std::move(command));
    }
    wake();
}

void X11KeyEventSource::Impl::wake()
{
    const quint64 one = 1;
    if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) {
        // Full or closed: the thread is awake or gone either way.
    }
}

void X11KeyEventSource::Impl::run()
{
    while (!quitting) {
        quint64 count = 0;
        if (::read(wakeFd, &count, sizeof count) < 0) {
            // Nothing to read: woken by the display or the timeout.
        }
        runCommands();
        if (display)
            processEvents();
        if (display && ioError)
            connectionLost();
        if (!display && !grabsBySubscriber.isEmpty() && Clock::now() >= nextReconnect) {
            if (open()) {
                syncGrabs();
                announceConnection();
                qCInfo(lcShortcuts) << "Watching the keyboard again after the X connection was lost";
            } else {
                nextReconnect = Clock::now() + reconnectInterval;
            }
        }
        if (display && !ioError && XEventsQueued(display, QueuedAfterFlush) > 0)
            continue;
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {display ? ConnectionNumber(display) : -1, POLLIN, 0}};
        int timeout = -1;
        if (display && !awaitingCore.isEmpty())
            timeout = 20; // deferred grab changes are looked at again soon
        else if (!display && !grabsBySubscriber.isEmpty())
            timeout = int(reconnectInterval.count());
        ::poll(fds, 2, timeout);
    }
    if (display)
        close();
}

void X11KeyEventSource::Impl::runCommands()
{
    {
        std::lock_guard lock(stateMutex);
        if (commands.empty())
            return;
    }
    // Presses the server has already sent are answered under the grabs they were made with.
    if (display && !ioError) {
        XSync(display, False);
        processEvents();
    }
    // A grab changed between a grabbed press and its answer would have the press replayed.
    if (!awaitingCore.isEmpty()) {
        if (Clock::now() - awaitingSince < answerBound)
            return;
        awaitingCore.clear();
    }
    std::deque<Command> batch;
    {
        std::lock_guard lock(stateMutex);
        batch.swap(commands);
    }
    for (const Command& command : batch) {
        const Status status = execute(command);
        if (command.result)
            command.result->set_value(status);
    }
}

Status X11KeyEventSource::Impl::execute(const Command& c)
{
    switch (c.type) {
    case Command::Type::subscribe: {
        const bool opening = !display;
        if (opening) {
            if (Status opened = open(); !opened)
                return opened;
        }
        grabsBySubscriber.insert(c.subscriber, c.grabs);
        syncGrabs();
        if (opening)
            announceConnection();
        if (Status s = keyGrabs.check(c.grabs); !s) {
            grabsBySubscriber.remove(c.subscriber);
            {
                std::lock_guard lock(dispatchMutex);
                subscribers.removeAll(c.subscriber);
            }
            if (grabsBySubscriber.isEmpty())
                close();
            else
                syncGrabs();
            return s;
        }
        std::lock_guard lock(dispatchMutex);
        if (!(c.cancelled && *c.cancelled) && !subscribers.contains(c.subscriber))
            subscribers << c.subscriber;
        return Status::success();
    }
    case Command::Type::setGrabs:
        if (!grabsBySubscriber.contains(c.subscriber))
            return Status::failure(QStringLiteral("not listening"));
        grabsBySubscriber.insert(c.subscriber, c.grabs);
        if (!display)
            return Status::success(); // taken when the display answers again
        syncGrabs();
        return keyGrabs.check(c.grabs);
    case Command::Type::unsubscribe:
        if (!grabsBySubscriber.remove(c.subscriber))
            return Status::success();
        {
            std::lock_guard lock(dispatchMutex);
            subscribers.removeAll(c.subscriber);
        }
        if (grabsBySubscriber.isEmpty()) {
            if (display)
                close();
        } else if (display) {
            syncGrabs();
        }
        return Status::success();
    }
    return Status::success();
}

Status X11KeyEventSource::Impl::open()
{
    if (display)
        return Status::success();
    const QByteArray name = displayName.toLocal8Bit();
    display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return Status::failure(QStringLiteral("the X display cannot be opened"));
    ioError = false;
    X11IoErrors::adopt(display, &ioError);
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
    keymap.read(display);
    publishKeymap();

    // Keys already held when we start listening.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down.insert(quint8(code));
    }
    publishHeld();
    // A resource of this connection, by which a test can have the server kill it.
    ownWindow = XCreateWindow(display, root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XFlush(display);
    return Status::success();
}

void X11KeyEventSource::Impl::announceConnection()
{
    // Once the server has our grabs, the connection counts as watching.
    XSync(display, False);
    std::lock_guard lock(stateMutex);
    resourceBase = ownWindow;
    ++connectionsOpened;
}

void X11KeyEventSource::Impl::close()
{
    if (display) {
        if (!ioError) {
            keyGrabs.releaseAll(display, root);
            // A press that froze the keyboard before the grabs went must still be answered
            // (passed on: nobody listens now), or it would be lost with the connection.
            XSync(display, False);
            processEvents();
        }
        XCloseDisplay(display);
        X11IoErrors::release(display);
    }
    keyGrabs.forget();
    display = nullptr;
    ioError = false;
    down.clear();
    hiddenFromWindow.clear();
    awaitingCore.clear();
    answeredFromCore.clear();
    activeGrabKey.reset();
    keymap.clearKeys();
    publishKeymap();
    publishHeld();
    std::lock_guard lock(stateMutex);
    resourceBase = 0;
}

void X11KeyEventSource::Impl::connectionLost()
{
    qCWarning(lcShortcuts) << "The keyboard's X connection broke; watching again once the display answers";
    close();
    // The server has dropped our grabs with the connection; held keys are unknown now.
    dispatchReset();
    nextReconnect = Clock::now() + reconnectInterval;
}

void X11KeyEventSource::Impl::publishKeymap()
{
    std::lock_guard lock(stateMutex);
    keymapSnapshot = keymap.virtualByX11();
}

void X11KeyEventSource::Impl::publishHeld()
{
    const VirtualKeyCodeSet held = heldModifiers();
    std::lock_guard lock(stateMutex);
    heldSnapshot = held;
}

void X11KeyEventSource::Impl::refreshKeymap()
{
    keymapChanged = false;
    const X11Keymap old = keymap;
    keymap.read(display);
    // One change comes as several notifications; once the grabs follow the map, a later
    // one must not drop them for a moment, or a shortcut pressed then goes to the window.
    if (keymap.sameAs(old))
        return;
    // The grabs name the old key codes and modifier masks: take them again under the new.
    keyGrabs.releaseAll(display, root);
    awaitingCore.clear();
    syncGrabs();
    for (const auto& grabs : std::as_const(grabsBySubscriber)) {
        if (Status s = keyGrabs.check(grabs); !s)
            qCWarning(lcShortcuts) << "After the keymap change:" << s.error();
    }
    publishKeymap();
}

void X11KeyEventSource::Impl::syncGrabs()
{
    keyGrabs.sync(display, root, grabsBySubscriber);
}

VirtualKeyCodeSet X11KeyEventSource::Impl::heldModifiers() const
{
    VirtualKeyCodeSet held;
    for (quint8 code : down) {
        const auto it = keymap.virtualByX11().constFind(code);
        if (it != keymap.virtualByX11().constEnd() && isModifierKey(*it))
            held.insert(*it);
    }
    return held;
}

bool X11KeyEventSource::Impl::dispatch(VirtualKeyCode code, bool isDown, bool isRepeat)
{
    const KeyInput input{code, isDown, isRepeat, heldModifiers()};
    std::lock_guard lock(dispatchMutex);
    const QList<Subscriber*> current = subscribers;
    bool swallow = false;
    for (Subscriber* s : current) {
        if (subscribers.contains(s) && s->handleKeyInput(input))
            swallow = true;
    }
    return swallow;
}

void X11KeyEventSource::Impl::dispatchReset()
{
    std::lock_guard lock(dispatchMutex);
    const QList<Subscriber*> current = subscribers;
    for (Subscriber* s : current) {
        if (subscribers.contains(s))
            s->handleKeyboardReset();
    }
}

bool X11KeyEventSource::Impl::pressed(quint8 code, bool repeatFlag)
{
    const bool isRepeat = repeatFlag || down.contains(code);
    down.insert(code);
    publishHeld();
    const auto it = keymap.virtualByX11().constFind(code);
    if (it == keymap.virtualByX11().constEnd())
        return false;
    return dispatch(*it, true, isRepeat);
}

void X11KeyEventSource::Impl::released(quint8 code)
{
    // Seen already, from the other event stream.
    if (!down.remove(code))
        return;
    publishHeld();
    hiddenFromWindow.remove(code);
    awaitingCore.remove(code);
    answeredFromCore.remove(code);
    const auto it = keymap.virtualByX11().constFind(code);
    if (it != keymap.virtualByX11().constEnd())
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
    // A grabbed press, or any press while we hold the keyboard, comes again as a frozen
    // core event that takes this answer.
    if (keyGrabs.contains(code) || activeGrabKey) {
        if (awaitingCore.isEmpty())
            awaitingSince = Clock::now();
        awaitingCore.insert(code, swallow);
    }
}

void X11KeyEventSource::Impl::handleCorePress(XKeyEvent* event)
{
    const quint8 code = quint8(event->keycode);
    if (activeGrabKey) {
        // We hold the keyboard for a swallowed key, frozen after every event it reports:
        // the server sends no raw events to anyone now, so the core events delivered to
        // us are the keyboard's only record, and each press is answered here.
        bool swallow = false;
        if (auto it = awaitingCore.find(code); it != awaitingCore.end()) {
            swallow = *it;
            awaitingCore.erase(it);
        } else if (!answeredFromCore.contains(code)) {
            swallow = pressed(code, false);
            answeredFromCore.insert(code);
        }
        if (!display || ioError)
            return;
        if (code == *activeGrabKey || swallow) {
            // The held shortcut's own repeat, or a key a subscriber takes: ours too.
            hiddenFromWindow.insert(code);
            XAllowEvents(display, SyncKeyboard, event->time);
        } else {
            // A key no one takes goes to the focused window as if nothing held the
            // keyboard; the grab ends with it, so the shortcut key's release goes there
            // too, a release of a key that window never saw go down.
            hiddenFromWindow.remove(code);
            activeGrabKey.reset();
            XAllowEvents(display, ReplayKeyboard, event->time);
        }
        XFlush(display);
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
    if (!display || ioError)
        return;
    if (swallow) {
        hiddenFromWindow.insert(code);
        // Holding the keyboard would keep the releases of keys the focused window saw go
        // down from it: when such a key is held, the keyboard is handed back at once. The
        // grab ends while still frozen, so what was typed meanwhile goes to that window.
        bool passedKeyHeld = false;
        for (quint8 held : std::as_const(down))
            passedKeyHeld = passedKeyHeld || !hiddenFromWindow.contains(held);
        if (passedKeyHeld) {
            XUngrabKeyboard(display, event->time);
        } else {
            // Kept, but frozen again at the next key event, so that a key typed during
            // the hold can still be handed to the focused window.
            XAllowEvents(display, SyncKeyboard, event->time);
            activeGrabKey = code;
        }
    } else {
        XAllowEvents(display, ReplayKeyboard, event->time);
    }
    XFlush(display);
}

void X11KeyEventSource::Impl::processEvents()
{
    while (display && !ioError && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode &&
            XGetEventData(display, &event.xcookie)) {
            auto* rawEvent = static_cast<XIRawEvent*>(event.xcookie.data);
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
                handleRaw(rawEvent, type == XI_RawKeyPress);
            XFreeEventData(display, &event.xcookie);
        } else if (event.type == KeyPress) {
            handleCorePress(&event.xkey);
        } else if (event.type == KeyRelease) {
            // Core releases reach us only while we hold the keyboard.
            const quint8 code = quint8(event.xkey.keycode);
            const bool held = activeGrabKey.has_value();
            if (activeGrabKey && *activeGrabKey == code)
                activeGrabKey.reset();
            released(code);
            // Each event reported while the keyboard is held freezes it again.
            if (held && display && !ioError) {
                XAllowEvents(display, activeGrabKey ? SyncKeyboard : AsyncKeyboard, event.xkey.time);
                XFlush(display);
            }
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            keymapChanged = true;
        } else if (event.type >= LASTEvent) {
            // An XKB notification: the keyboard or its map changed.
            keymapChanged = true;
        }
        // One change comes as several notifications: grab again once they are read.
        if (keymapChanged && !ioError && XPending(display) == 0)
            refreshKeymap();
    }
}

X11KeyEventSource::X11KeyEventSource(QString displayName, QObject* parent)
    : KeyEventSource(parent), d(std::make_unique<Impl>())
{
    d->displayName = std::move(displayName);
}

X11KeyEventSource::~X11KeyEventSource() = default;

Status X11KeyEventSource::subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    d->ensureThread();
    auto result = std::make_shared<std::promise<Status>>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::future<Status> answer = result->get_future();
    d->post({Impl::Command::Type::subscribe, subscriber, grabs, result, cancelled});
    if (answer.wait_for(commandBound) == std::future_status::ready)
        return answer.get();
    {
        std::lock_guard lock(d->dispatchMutex);
        *cancelled = true;
        d->subscribers.removeAll(subscriber);
    }
    d->post({Impl::Command::Type::unsubscribe, subscriber, {}, {}, {}});
    qCWarning(lcShortcuts) << "The keyboard thread did not answer in time";
    return Status::failure(QStringLiteral("the keyboard thread did not answer"));
}

Status X11KeyEventSource::setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    {
        std::lock_guard lock(d->dispatchMutex);
        if (!d->subscribers.contains(subscriber))
            return Status::failure(QStringLiteral("not listening"));
    }
    const bool mustAnswer = std::any_of(grabs.begin(), grabs.end(), [](const KeyGrab& g) { return g.mustSucceed; });
    if (!mustAnswer) {
        d->post({Impl::Command::Type::setGrabs, subscriber, grabs, {}, {}});
        return Status::success();
    }
    auto result = std::make_shared<std::promise<Status>>();
    std::future<Status> answer = result->get_future();
    d->post({Impl::Command::Type::setGrabs, subscriber, grabs, result, {}});
    if (answer.wait_for(commandBound) == std::future_status::ready)
        return answer.get();
    qCWarning(lcShortcuts) << "The keyboard thread did not answer in time";
    return Status::failure(QStringLiteral("the keyboard thread did not answer"));
}

void X11KeyEventSource::unsubscribe(Subscriber* subscriber)
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->dispatchMutex);
        d->subscribers.removeAll(subscriber);
    }
    // The grabs are gone when this returns, as callers expect; the wait is bounded.
    auto result = std::make_shared<std::promise<Status>>();
    std::future<Status> answer = result->get_future();
    d->post({Impl::Command::Type::unsubscribe, subscriber, {}, result, {}});
    if (answer.wait_for(commandBound) != std::future_status::ready)
        qCWarning(lcShortcuts) << "The keyboard thread did not drop the grabs in time";
}

VirtualKeyCodeSet X11KeyEventSource::heldModifierKeyCodes() const
{
    std::lock_guard lock(d->stateMutex);
    return d->heldSnapshot;
}

std::optional<VirtualKeyCode> X11KeyEventSource::virtualKeyCodeForNativeKey(quint32 x11KeyCode) const
{
    if (x11KeyCode > 255)
        return std::nullopt;
    std::lock_guard lock(d->stateMutex);
    const auto it = d->keymapSnapshot.constFind(quint8(x11KeyCode));
    if (it == d->keymapSnapshot.constEnd())
        return std::nullopt;
    return *it;
}

unsigned long X11KeyEventSource::connectionWindow() const
{
    std::lock_guard lock(d->stateMutex);
    return d->resourceBase;
}

int X11KeyEventSource::connectionsOpened() const
{
    std::lock_guard lock(d->stateMutex);
    return d->connectionsOpened;
}
