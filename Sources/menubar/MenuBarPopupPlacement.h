#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray panel opens: centred under the tray icon when the tray host says where
// the icon is, else under the pointer; above instead when there is no room below; always
// kept inside the available area of the screen it opens on.
namespace MenuBarPopupPlacement {

constexpr int gap = 4;

// `icon` invalid: the host gave no geometry, `cursor` is used.
QPoint position(const QSize& panel, const QRect& icon, const QPoint& cursor, const QRect& available);

} // namespace MenuBarPopupPlacement
