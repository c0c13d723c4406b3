#pragma once

#include "platform/Result.h"
#include "platform/VirtualKeyCode.h"

#include <QList>
#include <QObject>

#include <optional>

// The process-wide keyboard listener: every key press and release of the desktop,
// already translated into the model's key codes, delivered to each subscriber in turn. A
// subscriber answers each input synchronously with whether it wants the key swallowed;
// the source can honour that only for a press of a key the subscriber asked it to grab
// beforehand (a listener sees keys, it cannot hold them back). A release is swallowed
// exactly when its press was; keys nobody grabbed always reach the focused window.
//
// Several subscribers may listen at once; each one's grabs and subscription are its own,
// so unsubscribing one leaves the others undisturbed.
//
// subscribe(), setGrabs() and unsubscribe() are called on the main thread. Inputs and
// resets arrive on the source's own thread where it has one (the desktop's keyboard waits
// for each answer, so it must not depend on the main loop), else on the main thread: a
// subscriber answers without waiting for the main thread and hands its work there. Once
// unsubscribe() has returned, no call reaches the subscriber. The main thread waits on the
// source only with a bound.
class KeyEventSource : public QObject {
    Q_OBJECT
public:
    // One key change. Modifier keys (Command, Option, ..., and Fn) arrive as inputs of
    // their own like any key; heldModifierKeyCodes is the set of modifier keys held after
    // the change.
    struct KeyInput {
        VirtualKeyCode keyCode{};
        bool isDown = false;
        bool isRepeat = false;
        VirtualKeyCodeSet heldModifierKeyCodes;
    };

    // Logical modifiers a grab is made for (Fn has none on this keyboard model).
    enum ModifierFlag { commandModifier = 1, controlModifier = 2, optionModifier = 4, shiftModifier = 8 };

    // A key whose presses should be offered for swallowing. The press is grabbed in every
    // modifier state; only the grab with exactly requiredModifiers held must succeed when
    // mustSucceed is set, the others are taken where the desktop leaves them free.
    struct KeyGrab {
        VirtualKeyCode keyCode{};
        int requiredModifiers = 0;
        bool mustSucceed = false;
        bool operator==(const KeyGrab&) const = default;
    };

    class Subscriber {
    public:
        virtual ~Subscriber() = default;
        // Called synchronously for every key change; true asks for the key to be swallowed.
        // Must answer at once: a grabbed keyboard waits for the answer.
        virtual bool handleKeyInput(const KeyInput& input) = 0;
        // The source lost track of the keyboard (its connection broke): forget held keys.
        virtual void handleKeyboardReset() = 0;
    };

    using QObject::QObject;

    // The failure subscribe() and setGrabs() give for a mustSucceed grab that another
    // program holds, and its test.
    static Status keyTakenFailure(VirtualKeyCode keyCode);
    static bool isKeyTaken(const Status& status);

    // Starts delivering to the subscriber and takes its grabs. Fails when the keyboard
    // cannot be watched at all, or when a grab marked mustSucceed is taken by another
    // program; the subscriber is then not subscribed and holds no grab.
    virtual Status subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs) = 0;
    // Replaces the subscriber's grabs; fails like subscribe() for a mustSucceed grab,
    // keeping the subscription and the grabs that could be taken.
    virtual Status setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs) = 0;
    // Stops delivering to the subscriber and drops its grabs. No call is made to the
    // subscriber from within. Unknown subscribers are ignored.
    virtual void unsubscribe(Subscriber* subscriber) = 0;
    // The modifier keys held now, as far as the source knows (empty before it listens).
    virtual VirtualKeyCodeSet heldModifierKeyCodes() const = 0;
    // The model's key code of a native key code as Qt reports it in a key event
    // (QKeyEvent::nativeScanCode()); none when unknown or while the source is not listening.
    virtual std::optional<VirtualKeyCode> virtualKeyCodeForNativeKey(quint32 nativeKeyCode) const = 0;
};
