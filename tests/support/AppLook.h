#pragma once

#include "ui/ApplicationLook.h"
#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyle>

// While it lives, the whole application has the look the running app gives itself, so a
// window rendered in a test is the window a user sees; the test's former look comes back
// after.
class ScopedAppLook {
public:
    ScopedAppLook() : m_saved(QApplication::palette()), m_style(QApplication::style()->name())
    {
        ZerbKorvelTheme::applyApplicationLook();
    }
    ~ScopedAppLook()
    {
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_saved);
    }
    ScopedAppLook(const ScopedAppLook&) = delete;
    ScopedAppLook& operator=(const ScopedAppLook&) = delete;

private:
    QPalette m_saved;
    QString m_style;
};
