#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class DesktopKeybindings;

// The shortcuts Linux desktops bind by default, and the ones every application uses.
namespace SystemShortcutTable {

enum class Desktop { gnome, kde, xfce, cinnamon };

struct Entry {
    QSet<QString> modifiers; // "cmd" (Super), "ctrl", "opt" (Alt), "shift"
    QString key;             // lower case; empty for a modifier pressed alone
    QString owner;
    QString description;
};

// The desktops named by $XDG_CURRENT_DESKTOP (colon-separated, any case). Unset, or naming
// none of the four, gives all of them: their shortcuts are then all possible.
QList<Desktop> desktops(const QString& currentDesktop);
QString desktopName(Desktop desktop);

// Modifier names and key of an accelerator in the GTK/GSettings notation ("<Super>a",
// "<Primary><Alt>t", "<Alt>space", "Print", "Super_L"); none when it names no key we know
// or is empty.
std::optional<std::pair<QSet<QString>, QString>> parseAccelerator(const QString& accelerator);

// The key name the table uses for a key's display text ("←" is "left", "Esc" is "escape").
QString keyName(const QString& displayKey);

// Every entry for those desktops, in order: the desktops' own shortcuts first, then the
// applications'. Where GNOME's settings can be read, its entries are the user's bindings.
QList<Entry> entries(const QList<Desktop>& desktops, const DesktopKeybindings* gnomeSettings);

} // namespace SystemShortcutTable
