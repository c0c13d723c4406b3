/*
 * Sets up a focusable button row whose selection is changed through setSelected; nothing here
 * makes a click select it.
 */
#include "settingswindow/SettingsOptionRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SettingsStyle.h"

SettingsOptionRow::SettingsOptionRow(const QString& name, QWidget* parent) : QAbstractButton(parent)
{
    setText(name);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(SettingsStyle::body());
}

void SettingsOptionRow::setSelected(bool selected)
{
    // The dynamic property mirrors the member, so both must change together.
    setProperty("selected", selected);
    m_selected = selected;
    update();
}
