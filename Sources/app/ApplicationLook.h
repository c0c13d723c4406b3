#pragma once

namespace ZerbKorvelTheme {

// Gives the whole application the light look of ZerbKorvelTheme::lightPalette(); every
// window the app shows starts from it.
void applyApplicationLook();

} // namespace ZerbKorvelTheme
