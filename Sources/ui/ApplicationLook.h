#pragma once

namespace ZerbKorvelTheme {

// Gives the whole application its look: the Fusion style (framed buttons with room around
// their titles) and the light palette of ZerbKorvelTheme::lightPalette(); every window the
// app shows starts from it.
void applyApplicationLook();

} // namespace ZerbKorvelTheme
