/*
 * Composes the Russian note that explains how to make the dictation shortcuts work in a Wayland
 * session. text() covers one role and both() covers the two together; each first asks
 * desktopBinds() whether the desktop has bound the shortcuts. If so, the note is built from the
 * desktop's list of bindings, otherwise it gives the commands to assign by hand. Nothing is
 * cached, so the functions have to be called again when the desktop's answer changes.
 */
#include "shortcuts/WaylandShortcutNote.h"

#include "platform/DesktopShortcutSource.h"
#include "shortcuts/DesktopShortcutRequests.h"

#include <QStringList>

namespace WaylandShortcutNote {

namespace {

// For program "/opt/app" and word "stop" the result is «/opt/app --dictation stop». The word is
// read as Latin-1, which suits the plain ASCII words passed here.
QString command(const QString& program, const char* word)
{
    return QStringLiteral("«") + program + QStringLiteral(" --dictation ") + QLatin1String(word) + QStringLiteral("»");
}

// Ends with a space because another sentence is always joined on directly.
const QString onlyInXWayland = QStringLiteral("В сеансе Wayland сочетание срабатывает, только пока в фокусе окно "
                                              "программы XWayland. ");

// Holding needs two commands, one on press and one on release; switching needs a single toggle
// command.
QString commandText(ShortcutRole role, const QString& program)
{
    if (role == ShortcutRole::hold)
        return onlyInXWayland +
               QStringLiteral("Чтобы диктовать в любом окне, назначь клавишу в настройках клавиатуры рабочего стола: "
                              "при нажатии — ") +
               command(program, "start") + QStringLiteral(", при отпускании — ") + command(program, "stop") +
               QStringLiteral(".");
    return onlyInXWayland +
           QStringLiteral("Чтобы диктовать в любом окне, назначь в настройках клавиатуры рабочего стола сочетание "
                          "с командой ") +
           command(program, "toggle") + QStringLiteral(".");
}

QString commandBoth(const QString& program)
{
    return onlyInXWayland +
           QStringLiteral("Чтобы диктовать в любом окне, назначь клавиши в настройках клавиатуры рабочего стола: "
                          "для удержания — ") +
           command(program, "start") + QStringLiteral(" при нажатии и ") + command(program, "stop") +
           QStringLiteral(" при отпускании, для переключения — ") + command(program, "toggle") + QStringLiteral(".");
}

// A null source and any state other than bound count alike as "not bound", which leads to the
// command text.
bool desktopBinds(const DesktopShortcutSource* desktop)
{
    return desktop && desktop->state() == DesktopShortcutSource::State::bound;
}

QString purpose(ShortcutRole role)
{
    return role == ShortcutRole::hold ? QStringLiteral("для удержания") : QStringLiteral("для переключения");
}

// The desktop keeps the keys it bound for a shortcut: asked again for other ones, it may
// keep its own, and the user changes them in its settings.
const QString changeThere = QStringLiteral("Поменять его можно в настройках сочетаний клавиш рабочего стола.");

} // namespace

// The first binding with the wanted role decides the text. An empty result means the desktop bound
// its shortcuts but has none for this role, and follow() then hides the label.
QString text(ShortcutRole role, const QString& program, const DesktopShortcutSource* desktop)
{
    if (!desktopBinds(desktop))
        return commandText(role, program);
    for (const DesktopShortcutSource::Binding& b : desktop->bindings()) {
        // role() gives an optional; an id without a role compares unequal to any role and is
        // skipped.
        if (DesktopShortcutRequests::role(b.id) != role)
            continue;
        // The desktop can list a shortcut and still have no key for it, which shows as an empty
        // trigger.
        if (b.trigger.isEmpty())
            return QStringLiteral("Рабочий стол не назначил клавишу ") + purpose(role) +
                   QStringLiteral(": назначь её в настройках сочетаний клавиш рабочего стола, и она будет работать в "
                                  "любом окне.");
        return QStringLiteral("Сочетание ") + purpose(role) + QStringLiteral(" назначает рабочий стол: сейчас «") +
               b.trigger + QStringLiteral("», оно работает в любом окне. ") + changeThere;
    }
    return {};
}

// Joins one part per recognised binding, in the desktop's order, such as "для удержания — «F9»,
// для переключения — не назначено".
QString both(const QString& program, const DesktopShortcutSource* desktop)
{
    if (!desktopBinds(desktop))
        return commandBoth(program);
    QStringList parts;
    // A single shortcut without a key is enough to switch the closing sentence from changing the
    // keys to assigning the missing one.
    bool unbound = false;
    for (const DesktopShortcutSource::Binding& b : desktop->bindings()) {
        const std::optional<ShortcutRole> role = DesktopShortcutRequests::role(b.id);
        if (!role)
            continue;
        unbound = unbound || b.trigger.isEmpty();
        parts << purpose(*role) + QStringLiteral(" — ") +
                     (b.trigger.isEmpty() ? QStringLiteral("не назначено")
                                          : QStringLiteral("«") + b.trigger + QStringLiteral("»"));
    }
    // Without this, a list with no recognised binding would produce a sentence with nothing after
    // its colon.
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Сочетания назначил рабочий стол, они работают в любом окне: ") +
           parts.join(QStringLiteral(", ")) + QStringLiteral(". ") +
           (unbound ? QStringLiteral("Недостающее назначь в настройках сочетаний клавиш рабочего стола.")
                    : QStringLiteral("Поменять их можно в настройках сочетаний клавиш рабочего стола."));
}

} // namespace WaylandShortcutNote
