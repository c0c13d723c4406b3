#pragma once

// What the app lets go of once its last window is gone and it lives on in the tray: the
// frames the windows' animations kept on the X server, the pixmaps Qt cached for them,
// the font engines and glyphs their text was drawn with, and the heap their widget
// trees left free. Main thread.
namespace TrayFootprint {
void shed();
}
