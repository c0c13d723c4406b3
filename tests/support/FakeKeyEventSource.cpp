/*
 * Plays key presses, repeats and releases to the subscribers on the calling thread and works out
 * whether each change is kept from the focused window. Presses and repeats meet in one routine
 * that updates the held keys, asks the subscribers, then decides with the grabs; a release clears
 * its key first and is kept only while a press holds the keyboard. Grabs and taken keys are
 * compared anew at each press, so a test may change takenKeys between presses.
 */
#include "support/FakeKeyEventSource.h"

namespace {
// Both ends of the range count and 57 does not: a held 57 enters m_heldKeys but never
// m_heldModifiers.
bool isModifierKey(VirtualKeyCode code)
{
    const quint16 raw = rawKeyCode(code);
    return raw >= 54 && raw <= 63 && raw != 57;
}
} // namespace

// A taken key is an error only for a grab marked mustSucceed; other taken grabs pass here and are
// left out by grabbedKeys().
Status FakeKeyEventSource::checkGrabs(const QList<KeyGrab>& grabs) const
{
    for (const KeyGrab& g : grabs) {
        if (g.mustSucceed && takenKeys.contains(g.keyCode))
            return keyTakenFailure(g.keyCode);
    }
    return Status::success();
}

// A failure leaves the lists untouched. Subscribing twice replaces the grabs without delivering
// each key twice.
Status FakeKeyEventSource::subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    ++subscribeCalls;
    if (failSubscribe)
        return Status::failure(QStringLiteral("no keyboard"));
    if (Status s = checkGrabs(grabs); !s)
        return s;
    if (!m_subscribers.contains(subscriber))
        m_subscribers << subscriber;
    m_grabs.insert(subscriber, grabs);
    return Status::success();
}

// Records before checking, so the new grabs stay in force even when a failure is returned.
Status FakeKeyEventSource::setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    m_grabs.insert(subscriber, grabs);
    return checkGrabs(grabs);
}

void FakeKeyEventSource::unsubscribe(Subscriber* subscriber)
{
    m_subscribers.removeAll(subscriber);
    m_grabs.remove(subscriber);
    // The last subscriber's leaving closes the connection, and with it a held keyboard.
    if (m_subscribers.isEmpty()) {
        m_holdingKey.reset();
        m_keptKeys.clear();
    }
}

QSet<VirtualKeyCode> FakeKeyEventSource::grabbedKeys() const
{
    QSet<VirtualKeyCode> keys;
    for (const auto& list : m_grabs) {
        for (const KeyGrab& g : list) {
            if (!takenKeys.contains(g.keyCode))
                keys.insert(g.keyCode);
        }
    }
    return keys;
}

bool FakeKeyEventSource::deliver(const KeyInput& input)
{
    bool swallow = false;
    // A subscriber may unsubscribe while handling; work on a copy.
    const QList<Subscriber*> subscribers = m_subscribers;
    for (Subscriber* s : subscribers) {
        // Every remaining subscriber is asked, even after one has swallowed the key; one removed
        // by an earlier handler is skipped.
        if (m_subscribers.contains(s) && s->handleKeyInput(input))
            swallow = true;
    }
    return swallow;
}

bool FakeKeyEventSource::pressOrRepeat(VirtualKeyCode code, bool isRepeat)
{
    m_heldKeys.insert(code);
    if (isModifierKey(code))
        m_heldModifiers.insert(code);
    // The grab that counts is the one in place when the key went down, whatever the
    // subscribers change while they answer.
    const bool grabbed = grabbedKeys().contains(code);
    const bool asked = deliver({code, true, isRepeat, m_heldModifiers});
    if (m_holdingKey) {
        m_keptKeys.insert(code);
        return true;
    }
    if (!asked || !grabbed)
        return false;
    m_keptKeys.insert(code);
    // The new key is already in m_keptKeys, so it cannot count as seen. Example: A went to the
    // window and is still down, then grabbed B is swallowed: B's press is kept, but no hold starts
    // and B's release returns false.
    bool windowSawAHeldKey = false;
    for (VirtualKeyCode held : m_heldKeys)
        windowSawAHeldKey = windowSawAHeldKey || m_keptKeys.count(held) == 0;
    if (windowSawAHeldKey)
        m_keptKeys.erase(code); // handed back: its release reaches the window
    else
        m_holdingKey = code;
    return true;
}

bool FakeKeyEventSource::press(VirtualKeyCode code)
{
    return pressOrRepeat(code, m_heldKeys.count(code) > 0);
}

bool FakeKeyEventSource::repeat(VirtualKeyCode code)
{
    return pressOrRepeat(code, true);
}

bool FakeKeyEventSource::release(VirtualKeyCode code)
{
    m_heldKeys.erase(code);
    m_heldModifiers.erase(code);
    m_keptKeys.erase(code);
    deliver({code, false, false, m_heldModifiers});
    // Releases cannot be grabbed: only a held keyboard keeps them.
    const bool kept = m_holdingKey.has_value();
    if (m_holdingKey == code)
        m_holdingKey.reset();
    return kept;
}

void FakeKeyEventSource::loseKeyboard()
{
    m_heldKeys.clear();
    m_heldModifiers.clear();
    m_keptKeys.clear();
    m_holdingKey.reset();
    const QList<Subscriber*> subscribers = m_subscribers;
    for (Subscriber* s : subscribers)
        s->handleKeyboardReset();
}
