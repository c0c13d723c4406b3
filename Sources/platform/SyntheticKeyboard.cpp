#include "platform/SyntheticKeyboard.h"

#include <QSet>

PasteChord pasteChordForWindowClass(const QString& instanceName, const QString& className)
{
    // Instance and class names as the emulators set them on X11, and their app ids on
    // Wayland, lower-cased.
    static const QSet<QString> clipboardOnControlShiftV = {
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("org.gnome.terminal"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("tilix"),
        QStringLiteral("terminator"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminology"),
        QStringLiteral("sakura"),
        QStringLiteral("guake"),
        QStringLiteral("yakuake"),
        QStringLiteral("tilda"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("terminix"),
        QStringLiteral("deepin-terminal"),
        QStringLiteral("io.elementary.terminal"),
        QStringLiteral("pantheon-terminal"),
        QStringLiteral("roxterm"),
        QStringLiteral("lilyterm"),
        QStringLiteral("termite"),
        QStringLiteral("ptyxis"),
        QStringLiteral("org.gnome.ptyxis"),
    };
    // No default key of these pastes CLIPBOARD on a chord of Ctrl+V (xterm types ^V into
    // the program); their Shift+Insert pastes PRIMARY. mlterm's Shift+Insert takes
    // CLIPBOARD or PRIMARY by its settings: both hold the text by then.
    static const QSet<QString> primaryOnShiftInsert = {
        QStringLiteral("xterm"),        QStringLiteral("uxterm"), QStringLiteral("koi8rxterm"),
        QStringLiteral("urxvt"),        QStringLiteral("rxvt"),   QStringLiteral("urxvt-unicode"),
        QStringLiteral("rxvt-unicode"), QStringLiteral("mrxvt"),  QStringLiteral("eterm"),
        QStringLiteral("aterm"),        QStringLiteral("mlterm"),
    };
    // Ctrl+V scrolls in Emacs; its Shift+Insert yanks, which takes CLIPBOARD first (also
    // with cua-mode, whose Ctrl+V would paste too).
    static const QSet<QString> clipboardOnShiftInsert = {QStringLiteral("emacs")};
    for (const QString& name : {className.toLower(), instanceName.toLower()}) {
        if (clipboardOnShiftInsert.contains(name))
            return PasteChord::shiftInsertClipboard;
        if (primaryOnShiftInsert.contains(name))
            return PasteChord::shiftInsert;
        if (clipboardOnControlShiftV.contains(name))
            return PasteChord::controlShiftV;
    }
    return PasteChord::controlV;
}
