#pragma once

#include "platform/KeyEventSource.h"

#include <QHash>
#include <QList>
#include <QSet>

// A scriptable keyboard: press()/release() deliver key changes to every subscriber and
// say whether any of them swallowed the key. Grabs are recorded per subscriber; keys in
// takenKeys behave as grabbed by another program.
class FakeKeyEventSource : public KeyEventSource {
    Q_OBJECT
public:
    using KeyEventSource::KeyEventSource;

    Status subscribe(Subscriber* subscriber, const QList<KeyGrab>& grabs) override;
    Status setGrabs(Subscriber* subscriber, const QList<KeyGrab>& grabs) override;
    void unsubscribe(Subscriber* subscriber) override;
    VirtualKeyCodeSet heldModifierKeyCodes() const override { return m_heldModifiers; }
    std::optional<VirtualKeyCode> virtualKeyCodeForNativeKey(quint32 nativeKeyCode) const override
    {
        const auto it = nativeKeys.constFind(nativeKeyCode);
        return it == nativeKeys.constEnd() ? std::nullopt : std::optional<VirtualKeyCode>(*it);
    }

    // True when a subscriber asked to swallow the key (whether or not it was grabbed).
    bool press(VirtualKeyCode code);
    bool release(VirtualKeyCode code);
    bool repeat(VirtualKeyCode code);
    // Tells every subscriber that the keyboard was lost.
    void loseKeyboard();

    int subscriberCount() const { return int(m_subscribers.size()); }
    QList<KeyGrab> grabsOf(Subscriber* subscriber) const { return m_grabs.value(subscriber); }
    // All keys currently grabbed by anyone.
    QSet<VirtualKeyCode> grabbedKeys() const;

    bool failSubscribe = false;
    QSet<VirtualKeyCode> takenKeys;
    // Native key codes the fake translates, as a listening source would.
    QHash<quint32, VirtualKeyCode> nativeKeys;
    int subscribeCalls = 0;

private:
    bool deliver(const KeyInput& input);
    Status checkGrabs(const QList<KeyGrab>& grabs) const;

    QList<Subscriber*> m_subscribers;
    QHash<Subscriber*, QList<KeyGrab>> m_grabs;
    VirtualKeyCodeSet m_heldModifiers;
    VirtualKeyCodeSet m_heldKeys;
};
