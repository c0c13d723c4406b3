#pragma once

class QScrollBar;

namespace ThemeScrollBar {

// The slim bar of the app's scrolling pages: a thin rounded thumb in ink, no groove and
// no arrows.
void makeSlim(QScrollBar* bar);

} // namespace ThemeScrollBar
