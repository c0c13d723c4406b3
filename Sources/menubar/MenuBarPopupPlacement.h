#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray panel opens: centred under the tray icon when the tray host says where
// the icon is, else under the pointer; above instead when there is no room below; always
// kept inside the available area of the screen it opens on.
namespace MenuBarPopupPlacement {

constexpr int gap = 4;

// The icon's rect to open under. Right after an embedding tray host has reparented the
// icon, Qt still reports the icon's position inside the host (0, 0) rather than on the
// screen. The click came from the pointer on the icon, so a reported rect without the
// pointer in it is moved to be centred on the pointer.
QRect iconAnchor(const QRect& reported, const QPoint& cursor);

// `icon` invalid: the host gave no geometry, `cursor` is used.
QPoint position(const QSize& panel, const QRect& icon, const QPoint& cursor, const QRect& available);

} // namespace MenuBarPopupPlacement
