#pragma once

#include "platform/VirtualKeyCode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Shortcuts that the desktop itself watches, whatever window has the focus, and reports
// as presses and releases (a Wayland desktop's global shortcuts service). The program asks
// for its shortcuts under ids of its own with the keys it would like; what the desktop
// binds is the desktop's choice, which the user may change in its settings at any time,
// and is reported back.
//
// Main thread only. Nothing is emitted from inside bind(); a held key may report its press
// again and again before its one release.
class DesktopShortcutSource : public QObject {
    Q_OBJECT
public:
    // One shortcut asked for: its id, what it does in the user's words (the desktop shows it
    // in its settings), and the key the user chose in the model's key codes with
    // KeyEventSource's modifier flags; none when the desktop cannot be told the key (the
    // user then picks one in the desktop's settings).
    struct Request {
        QString id;
        QString description;
        std::optional<VirtualKeyCode> keyCode;
        int modifiers = 0;
        bool operator==(const Request&) const = default;
    };

    // What the desktop bound for one id: its own words for the keys, empty when it bound none.
    struct Binding {
        QString id;
        QString trigger;
        bool operator==(const Binding&) const = default;
    };

    enum class State {
        asking,      // nothing answered yet
        bound,       // the desktop took the shortcuts; bindings() says how
        unavailable, // no such service, it refused or went away: its shortcuts do not come
    };

    using QObject::QObject;

    // Asks for these shortcuts, in place of what was asked before; the same list again
    // asks nothing. The answer comes later (bindingsChanged()).
    virtual void bind(const QList<Request>& shortcuts) = 0;
    virtual State state() const = 0;
    // The desktop's last word on each shortcut asked for; empty until it answered.
    virtual QList<Binding> bindings() const = 0;

Q_SIGNALS:
    void activated(const QString& id);
    void deactivated(const QString& id);
    // Every shortcut is up again as far as the program can tell: the service went away, or
    // the shortcuts were bound anew.
    void shortcutsReset();
    // state() or bindings() changed.
    void bindingsChanged();
};
