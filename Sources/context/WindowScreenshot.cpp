/*
 * Finds the window the user is working in and turns its image into a JPEG data URL no longer than
 * a set limit. capture() drives the rest: it filters the window list into candidates, picks one by
 * overlap and then by title, and falls back to the whole screen. Whichever image is chosen passes
 * through convertImageToDataURL(), which tries smaller sizes and lower qualities until the text
 * fits. A window that cannot be read or made to fit is not an error; the next strategy simply
 * runs.
 */
#include "context/WindowScreenshot.h"

#include "context/ContextText.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace WindowScreenshot {

namespace {

const QString jpegMimeType = QStringLiteral("image/jpeg");

// Absent both when the window gives no image and when no encoding fits; capture() treats the two
// alike and moves on.
std::optional<QString> captureWindow(WindowContextReader& reader, quint32 id, const Settings& settings)
{
    const QImage image = reader.windowImage(id);
    if (image.isNull())
        return std::nullopt;
    return convertImageToDataURL(image, settings.compression, settings.maxDimension, settings.maxBase64Length);
}

} // namespace

QByteArray encodeJpeg(const QImage& image, double compression)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Qt wants a quality from 0 to 100: 0.5 becomes 50 and 0.125 becomes 13, since 12.5 rounds up.
    // The clamp keeps out-of-range factors from reaching save(), where -1 would mean the default
    // quality.
    const int quality = std::clamp(int(std::lround(compression * 100.0)), 0, 100);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return data;
}

QList<CandidateWindow> candidates(const QList<WindowListEntry>& windows, qint64 processIdentifier, quint32 activeWindow)
{
    QList<CandidateWindow> out;
    for (const WindowListEntry& w : windows) {
        // A program that sets no _NET_WM_PID is known by its active window alone.
        const bool ownedByPid = w.ownerProcessIdentifier && *w.ownerProcessIdentifier == processIdentifier;
        // The zero test keeps "no active window" from matching a list entry whose number is 0.
        const bool isActive = activeWindow != 0 && w.windowNumber && *w.windowNumber == activeWindow;
        if (!ownedByPid && !isActive)
            continue;
        // An entry that does not say whether it is on screen is treated as hidden.
        if (!w.onScreen || !*w.onScreen)
            continue;
        // Without a number the window's image could not be requested later.
        if (!w.windowNumber)
            continue;
        CandidateWindow c;
        c.id = *w.windowNumber;
        c.layer = w.layer.value_or(0);
        c.bounds = w.bounds;
        // An unknown size counts as area 1, so in a title match such a window loses to one of the
        // same layer with a larger known area.
        c.area = w.bounds ? qint64(w.bounds->width() * w.bounds->height()) : 1;
        c.name = ContextText::trimmedText(w.name);
        out.append(c);
    }
    return out;
}

// Windows without bounds, or that do not touch the frame, are out. The layer outranks the overlap:
// a window in layer 0 sharing 10 square units beats one in layer 3 sharing 1000.
std::optional<CandidateWindow> bestOverlap(const QList<CandidateWindow>& candidates, const QRectF& focusedFrame)
{
    struct Scored {
        CandidateWindow window;
        double overlap;
    };
    QList<Scored> scored;
    for (const CandidateWindow& c : candidates) {
        if (!c.bounds || !c.bounds->intersects(focusedFrame))
            continue;
        const QRectF both = c.bounds->intersected(focusedFrame);
        scored.append({c, both.width() * both.height()});
    }
    // The sort must be stable, since windows equal in layer and overlap are meant to keep the
    // order of the window list.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.window.layer != b.window.layer)
            return a.window.layer < b.window.layer;
        return a.overlap > b.overlap;
    });
    if (scored.isEmpty())
        return std::nullopt;
    return scored.first().window;
}

// Needs no bounds, so it can find a window that bestOverlap() had to skip. Case is ignored, and
// the match runs one way: the title "Inbox" finds a window named "Inbox - Mail", but not the
// reverse.
std::optional<CandidateWindow> bestTitleMatch(const QList<CandidateWindow>& candidates, const QString& title)
{
    const QString target = title.toLower().trimmed();
    // A blank title has to stop here, because every name contains the empty string.
    if (target.isEmpty())
        return std::nullopt;
    QList<CandidateWindow> matches;
    for (const CandidateWindow& c : candidates) {
        if (!c.name)
            continue;
        const QString name = c.name->toLower().trimmed();
        if (!name.isEmpty() && (name == target || name.contains(target)))
            matches.append(c);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const CandidateWindow& a, const CandidateWindow& b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        return a.area > b.area;
    });
    if (matches.isEmpty())
        return std::nullopt;
    return matches.first();
}

std::optional<QImage> croppedWhitespaceImage(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    // Bytes R, G, B, A per pixel, colour premultiplied by alpha, rows from the top.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull())
        return image;
    // The box starts inverted, so the first content pixel sets all four edges; maxX still at -1
    // after the scan means there was no content.
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + x * 4;
            // The colours are premultiplied, so only a nearly opaque pixel can reach 245. A
            // half-transparent white one reads about 128 and therefore counts as content.
            const bool white = p[0] >= 245 && p[1] >= 245 && p[2] >= 245;
            if (p[3] > 5 && !white) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return image;
    // Both edges are inclusive, hence the + 1: columns 10 to 19 give a width of 10. The cut is
    // made from the original image, so its own pixel format is kept.
    const QImage cropped = image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1);
    return cropped.isNull() ? image : cropped;
}

std::optional<QImage> resizedImage(const QImage& image, double maxDimension)
{
    const double w = image.width();
    const double h = image.height();
    if (w <= maxDimension && h <= maxDimension)
        return image;
    // One factor for both sides keeps the proportions: 2048 x 1024 with a limit of 1024 gives 0.5,
    // hence 1024 x 512.
    const double scale = std::min({maxDimension / w, maxDimension / h, 1.0});
    const int newWidth = int(w * scale);
    const int newHeight = int(h * scale);
    // A very thin picture can shrink to nothing: 4000 x 2 at a limit of 1000 would have a height
    // of 0.5, cut to 0.
    if (newWidth < 1 || newHeight < 1)
        return std::nullopt;
    QImage out(newWidth, newHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised memory, and pixels the drawing does not fully cover would
    // show it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, w * scale, h * scale), image);
    painter.end();
    return out;
}

// Quality drops before size does. With 0.5 and 1024 it tries 0.5, 0.25 and 0.125 at 1024, then the
// same three at 768 and at 512, nine encodings at most. Without a compression value the only
// quality is 1.0, and without a dimension the image keeps its size.
std::optional<QString> convertImageToDataURL(const QImage& image, std::optional<double> compression,
                                             std::optional<double> maxDimension, qsizetype maxBase64Length,
                                             const Encoder& encoder)
{
    QList<double> qualities;
    if (compression)
        qualities = {*compression, *compression * 0.5, *compression * 0.25};
    else
        qualities = {1.0};
    QList<std::optional<double>> sizes;
    if (maxDimension)
        sizes = {*maxDimension, *maxDimension * 0.75, *maxDimension * 0.5};
    else
        sizes = {std::nullopt};

    for (const std::optional<double>& size : sizes) {
        QImage working = image;
        if (size) {
            // Each size is scaled from the original, not from the previous step, so blur does not
            // build up. If scaling gives nothing, the unscaled image is encoded and the length
            // limit still decides.
            if (std::optional<QImage> scaled = resizedImage(image, *size))
                working = *scaled;
        }
        for (const double quality : qualities) {
            const QByteArray data = encoder(working, quality);
            if (data.isEmpty())
                continue;
            const QByteArray base64 = data.toBase64();
            // The limit applies to the Base64 text alone, without the prefix. Base64 turns 3 bytes
            // into 4 characters, so 500000 characters hold 375000 bytes of JPEG.
            if (base64.size() <= maxBase64Length)
                return QStringLiteral("data:") + jpegMimeType + QStringLiteral(";base64,") +
                       QString::fromLatin1(base64);
        }
    }
    return std::nullopt;
}

// The result carries either a data URL with its MIME type or an error text, never both. Permission
// is asked first, since the later reads depend on it.
Result capture(WindowContextReader& reader, const FrontmostApplication& app,
               const std::optional<QString>& focusedWindowTitle, const Settings& settings)
{
    if (!reader.screenCaptureAllowed())
        return {std::nullopt, std::nullopt, permissionError};
    const std::optional<QList<WindowListEntry>> list = reader.windowList();
    if (!list)
        return {std::nullopt, std::nullopt, windowListError};
    const QList<CandidateWindow> windows = candidates(*list, app.processIdentifier, app.focusedWindow);
    const auto success = [](const QString& url) { return Result{url, jpegMimeType, std::nullopt}; };

    // Without a readable frame of the focused window neither window strategy runs: the
    // whole screen follows.
    const std::optional<QRectF> frame = reader.focusedWindowFrame(app);
    if (frame && !frame->isNull()) {
        if (const std::optional<CandidateWindow> best = bestOverlap(windows, *frame)) {
            if (const std::optional<QString> url = captureWindow(reader, best->id, settings))
                return success(*url);
        }
        // Reached when no window overlaps the frame, or when the best one gave no usable image.
        if (focusedWindowTitle) {
            if (const std::optional<CandidateWindow> match = bestTitleMatch(windows, *focusedWindowTitle)) {
                if (const std::optional<QString> url = captureWindow(reader, match->id, settings))
                    return success(*url);
            }
        }
    }

    const QImage screen = reader.screenImage();
    if (screen.isNull())
        return {std::nullopt, std::nullopt, screenImageError};
    // Only the whole-screen picture is cropped; window images are encoded as they come. Cropping
    // first leaves more of the size limit for real content.
    const std::optional<QImage> cropped = croppedWhitespaceImage(screen);
    if (!cropped)
        return {std::nullopt, std::nullopt, sizeLimitError};
    const std::optional<QString> url =
        convertImageToDataURL(*cropped, settings.compression, settings.maxDimension, settings.maxBase64Length);
    if (!url)
        return {std::nullopt, std::nullopt, sizeLimitError};
    return success(*url);
}

} // namespace WindowScreenshot
