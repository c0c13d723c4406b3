// Images that arrive as data URLs ("data:image/png;base64,...").
#include "FuzzSupport.h"

#include "platform/AppName.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::silenceQtMessages();
    // The image format plugins (JPEG, GIF, ICO, SVG) are found through the application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString url = QString::fromUtf8(fuzz::bytes(data, size));
    if (const auto image = imageFromDataURL(url)) {
        FUZZ_CHECK(!image->isNull());
        FUZZ_CHECK(image->width() > 0 && image->height() > 0);
    }
    return 0;
}
