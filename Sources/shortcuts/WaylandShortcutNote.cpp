#include "shortcuts/WaylandShortcutNote.h"

namespace WaylandShortcutNote {

namespace {

QString command(const QString& program, const char* word)
{
    return QStringLiteral("«") + program + QStringLiteral(" --dictation ") + QLatin1String(word) + QStringLiteral("»");
}

const QString onlyInXWayland = QStringLiteral("В сеансе Wayland сочетание срабатывает, только пока в фокусе окно "
                                              "программы XWayland. ");

} // namespace

QString text(ShortcutRole role, const QString& program)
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

QString both(const QString& program)
{
    return onlyInXWayland +
           QStringLiteral("Чтобы диктовать в любом окне, назначь клавиши в настройках клавиатуры рабочего стола: "
                          "для удержания — ") +
           command(program, "start") + QStringLiteral(" при нажатии и ") + command(program, "stop") +
           QStringLiteral(" при отпускании, для переключения — ") + command(program, "toggle") + QStringLiteral(".");
}

} // namespace WaylandShortcutNote
