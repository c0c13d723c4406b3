#pragma once

#include "platform/WindowContextReader.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

// The picture of the window the user works in, as a JPEG data URL of bounded size:
// the window overlapping the focused frame most, else the window whose name holds the
// title, else the whole screen cropped to its non-white content.
namespace WindowScreenshot {

inline const QString permissionError = QStringLiteral(
    "Screen recording permission not granted. The X server gives no window images: log in to an X11 session (not Wayland).");
inline const QString windowListError = QStringLiteral("Unable to read window list");
// The window server was asked and gave no readable image of the screen. On X11 nothing
// refuses a screen image once the display is reachable (which screenCaptureAllowed()
// says), so this is not a permission problem and must not read as one: it names neither
// a permission nor screen recording.
inline const QString screenImageError =
    QStringLiteral("Could not capture screenshot (the window server gave no readable image of the screen)");
inline const QString sizeLimitError = QStringLiteral("Could not capture screenshot within size limits");

struct CandidateWindow {
    quint32 id = 0;
    int layer = 0;
    qint64 area = 1;
    std::optional<QRectF> bounds;
    std::optional<QString> name;
};

struct Result {
    std::optional<QString> dataURL;
    std::optional<QString> mimeType;
    std::optional<QString> error;
};

struct Settings {
    double maxDimension = 1024.0;
    double compression = 0.5;
    qsizetype maxBase64Length = 500000;
};

// Encodes one picture at one compression factor (0..1, 1 the finest); empty on failure.
using Encoder = std::function<QByteArray(const QImage& image, double compression)>;
QByteArray encodeJpeg(const QImage& image, double compression);

// The application's on-screen windows in list order: those of its process, and its
// active window (`activeWindow`, 0 for none) whatever process the list names for it.
QList<CandidateWindow> candidates(const QList<WindowListEntry>& windows, qint64 processIdentifier,
                                  quint32 activeWindow = 0);
// Lowest layer, then the largest overlap with the focused frame; ties keep list order.
std::optional<CandidateWindow> bestOverlap(const QList<CandidateWindow>& candidates, const QRectF& focusedFrame);
// A window whose name equals or contains the title; lowest layer, then the largest area.
std::optional<CandidateWindow> bestTitleMatch(const QList<CandidateWindow>& candidates, const QString& title);

// Cropped to the pixels that are neither (nearly) transparent nor (nearly) white; the
// picture unchanged when it has none; absent for an empty picture.
std::optional<QImage> croppedWhitespaceImage(const QImage& image);
// Scaled down so that its longest side is at most `maxDimension`.
std::optional<QImage> resizedImage(const QImage& image, double maxDimension);
// The size and quality ladder: the first encoding whose Base64 text fits wins.
std::optional<QString> convertImageToDataURL(const QImage& image, std::optional<double> compression,
                                             std::optional<double> maxDimension, qsizetype maxBase64Length,
                                             const Encoder& encoder = encodeJpeg);

// The whole capture for the frontmost application. Blocking (worker thread).
Result capture(WindowContextReader& reader, const FrontmostApplication& app,
               const std::optional<QString>& focusedWindowTitle, const Settings& settings);

} // namespace WindowScreenshot
