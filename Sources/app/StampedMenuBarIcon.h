#pragma once

#include <QImage>
#include <QPainterPath>

// The development build's idle tray icon: an 18 × 16 rounded stamp with a five-bar
// waveform punched through it (even-odd fill), black on transparency, to be tinted
// like a template image.
namespace StampedMenuBarIcon {
// The icon's outline in points (18 × 16, origin top left).
QPainterPath path();
// Drawn once, at 4 pixels per point (devicePixelRatio 4), and shared.
const QImage& templateImage();
// A copy with every opaque pixel in `color`.
QImage tinted(const QColor& color);
} // namespace StampedMenuBarIcon

// The tray icon's choice of image.
namespace MenuBarLabel {
// The symbol for the state: recording wins over transcribing, then idle.
QString iconName(bool isRecording, bool isTranscribing);
// True when the drawn stamp replaces the idle symbol.
bool usesStampedIcon(bool isDevBundle, bool isRecording, bool isTranscribing);
// `ink` over a halo of `haloColor` that reaches `radius` points beyond every opaque
// pixel. The tray's panel may be light or dark and Qt does not say which, so the icon
// is drawn to read on both.
QImage withHalo(const QImage& ink, const QColor& haloColor, qreal radius);
} // namespace MenuBarLabel
