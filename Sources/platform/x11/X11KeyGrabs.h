#pragma once

#include "platform/KeyEventSource.h"

#include <QHash>
#include <QList>

#include <map>

typedef struct _XDisplay Display;
class X11Keymap;

// The passive key grabs on the root window, by X key code, under the keymap's codes and
// modifier bits. A key is grabbed in every modifier state with one grab; where another
// program holds some state of it, the free states are taken one by one. Used on the thread
// that owns the display.
class X11KeyGrabs {
public:
    using GrabsBySubscriber = QHash<KeyEventSource::Subscriber*, QList<KeyEventSource::KeyGrab>>;

    explicit X11KeyGrabs(const X11Keymap& keymap) : m_keymap(keymap) {}

    // Grabs the keys the subscribers' grabs name and ungrabs the others.
    void sync(Display* display, unsigned long root, const GrabsBySubscriber& grabsBySubscriber);
    // Ungrabs every key (under the modifier bits it was grabbed with) and forgets it.
    void releaseAll(Display* display, unsigned long root);
    // Forgets every grab without asking the server.
    void forget() { m_grabbed.clear(); }
    bool contains(quint8 code) const { return m_grabbed.count(code) > 0; }
    // Fails when a mustSucceed grab lacks the state it requires; logs the keys that are
    // only partly grabbed.
    Status check(const QList<KeyEventSource::KeyGrab>& grabs) const;

private:
    struct Record {
        bool anyModifier = false;  // one grab covers every modifier state
        QList<unsigned int> masks; // else the states grabbed one by one
    };

    void grabKey(Display* display, unsigned long root, quint8 code);
    void ungrabKey(Display* display, unsigned long root, quint8 code) const;
    bool grabbedWith(quint8 code, unsigned int mask) const;

    const X11Keymap& m_keymap;
    std::map<quint8, Record> m_grabbed;
};
