#include "support/FakeKeyEventSource.h"

namespace {
bool isModifierKey(VirtualKeyCode code)
{
    const quint16 raw = rawKeyCode(code);
    return raw >= 54 && raw <= 63 && raw != 57;
}
} // namespace

Status FakeKeyEventSource::checkGrabs(const QList<KeyGrab>& grabs) const
{
    for (const KeyGrab& g : grabs) {
        if (g.mustSucceed && takenKeys.contains(g.keyCode))
            return Status::failure(QStringLiteral("key %1 is grabbed by another program").arg(rawKeyCode(g.keyCode)));
    }
    return Status::success();
}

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

Status FakeKeyEventSource::setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs)
{
    m_grabs.insert(subscriber, grabs);
    return checkGrabs(grabs);
}

void FakeKeyEventSource::unsubscribe(Subscriber* subscriber)
{
    m_subscribers.removeAll(subscriber);
    m_grabs.remove(subscriber);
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
        if (m_subscribers.contains(s) && s->handleKeyInput(input))
            swallow = true;
    }
    return swallow;
}

bool FakeKeyEventSource::press(VirtualKeyCode code)
{
    const bool wasDown = m_heldKeys.count(code) > 0;
    m_heldKeys.insert(code);
    if (isModifierKey(code))
        m_heldModifiers.insert(code);
    return deliver({code, true, wasDown, m_heldModifiers});
}

bool FakeKeyEventSource::repeat(VirtualKeyCode code)
{
    return deliver({code, true, true, m_heldModifiers});
}

bool FakeKeyEventSource::release(VirtualKeyCode code)
{
    m_heldKeys.erase(code);
    m_heldModifiers.erase(code);
    return deliver({code, false, false, m_heldModifiers});
}

void FakeKeyEventSource::loseKeyboard()
{
    m_heldKeys.clear();
    m_heldModifiers.clear();
    const QList<Subscriber*> subscribers = m_subscribers;
    for (Subscriber* s : subscribers)
        s->handleKeyboardReset();
}
