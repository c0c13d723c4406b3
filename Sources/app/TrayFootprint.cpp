#include "app/TrayFootprint.h"

#include "ui/FrameClock.h"
#include "ui/SymbolIcons.h"

#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace TrayFootprint {

void shed()
{
    FrameClock::shared().forgetFrames();
    QPixmapCache::clear();
    SymbolIcons::emptyFontCache();
#if defined(__GLIBC__)
    // The freed widget trees stay in the allocator's free lists, resident, until it is
    // asked to hand them back.
    malloc_trim(0);
#endif
}

} // namespace TrayFootprint
