#pragma once

#include "shortcuts/ShortcutRole.h"

#include <QWidget>

class QLabel;
class ShortcutRoleSection;
class SetupView;

// One dictation shortcut on a page of its own: the step header, the role's shortcut
// choices (a pick is stored at once and the store's answer shown under them) and, while
// the stored shortcut uses Fn, the tip about the system's Fn key. Redraws with the view.
class SetupShortcutStep final : public QWidget {
    Q_OBJECT
public:
    SetupShortcutStep(ShortcutRole role, SetupView& view, QWidget* parent = nullptr);

    ShortcutRole role() const { return m_role; }
    ShortcutRoleSection* section() const { return m_section; }
    QLabel* fnTip() const { return m_fnTip; }
    void refresh();

    static QString fnTipText();

private:
    ShortcutRole m_role;
    SetupView& m_view;
    ShortcutRoleSection* m_section = nullptr;
    QLabel* m_fnTip = nullptr;
};
