#pragma once

#include "platform/KeyEventSource.h"

#include <QHash>
#include <QList>
#include <QSet>

// A scriptable keyboard that keeps X11's rules: press()/release() deliver key changes to
// every subscriber on the calling thread and say whether the key was kept from the
// focused window. A press is kept only when some subscriber grabbed that key (and no other
// program took it) and some subscriber asked for it; keeping a press holds the whole
// keyboard until that key is released, so every key change meanwhile is kept whatever
// the answers. When a key the window saw go down is still held, the keyboard is handed
// back at once (as the X11 source does), so that key's release reaches the window.
// Grabs are recorded per subscriber; keys in takenKeys behave as grabbed by another
// program.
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

    // True when the focused window does not get the key change.
    bool press(VirtualKeyCode code);
    bool release(VirtualKeyCode code);
    bool repeat(VirtualKeyCode code);
    // Tells every subscriber that the keyboard was lost.
    void loseKeyboard();

    int subscriberCount() const { return int(m_subscribers.size()); }
    QList<KeyGrab> grabsOf(Subscriber* subscriber) const { return m_grabs.value(subscriber); }
    // All keys currently grabbed by anyone.
    QSet<VirtualKeyCode> grabbedKeys() const;
    // The key whose kept press holds the keyboard now.
    std::optional<VirtualKeyCode> keyboardHeldBy() const { return m_holdingKey; }

    bool failSubscribe = false;
    QSet<VirtualKeyCode> takenKeys;
    // Native key codes the fake translates, as a listening source would.
    QHash<quint32, VirtualKeyCode> nativeKeys;
    int subscribeCalls = 0;

private:
    bool deliver(const KeyInput& input);
    bool pressOrRepeat(VirtualKeyCode code, bool isRepeat);
    Status checkGrabs(const QList<KeyGrab>& grabs) const;

    QList<Subscriber*> m_subscribers;
    QHash<Subscriber*, QList<KeyGrab>> m_grabs;
    VirtualKeyCodeSet m_heldModifiers;
    VirtualKeyCodeSet m_heldKeys;
    // Held keys whose press the focused window never got.
    VirtualKeyCodeSet m_keptKeys;
    std::optional<VirtualKeyCode> m_holdingKey;
};
