/*
 * Shows what the pipeline recorded for one history entry: statuses, prompt, context, screenshot
 * and transcripts. The constructor does all the layout once from the given values, adding a row
 * for each text that is not empty and a separate section for the screenshot; nothing is refreshed
 * later. The rows and the section are built by helper methods that return parentless widgets,
 * which the layout then adopts. The screenshot buttons work on the decoded image, either copying
 * it or writing it to a private file that the desktop's viewer opens.
 */
#include "history/PipelineDebugContentView.h"
#include "history/ValueBox.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include "history/TestCaseExporter.h"
#include "platform/AppName.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <QUrl>
#include <QVBoxLayout>

namespace {

// Starts from the application font, so titles follow its family and size.
QFont boldBody()
{
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

// The text-area background with a thin rounded outline in the secondary colour at 0.2.
QString boxStyle(const char* type)
{
    // The outline's alpha follows from the secondary colour's 140: 140 * 0.2 = 28. The type name
    // is used as a style selector, which also matches subclasses, so "QPlainTextEdit" styles a
    // ValueBox.
    return QStringLiteral("%1 { background: palette(base); border: 1px solid rgba(0,0,0,28); border-radius: 6px; }")
        .arg(QLatin1String(type));
}

} // namespace

// Scales the application font in pixels: at 16 pixels, a factor of 0.85 gives 13.6.
QFont PipelineDebugContentView::scaledFont(qreal factor)
{
    QFont f = QApplication::font();
    ZerbKorvelTheme::Typography::setPixels(f, ZerbKorvelTheme::Typography::pixels(f) * factor);
    return f;
}

// Black at 140 of 255, about 55 percent opaque. The same value is written out in the "no
// screenshot" style sheet below, so the two should change together.
QColor PipelineDebugContentView::secondaryColour()
{
    return QColor(0, 0, 0, 140);
}

PipelineDebugContentView::PipelineDebugContentView(const Values& v, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PipelineDebugContentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    if (!v.statusMessage.isEmpty())
        layout->addWidget(debugRow(QStringLiteral("Status"), v.statusMessage, false, "statusRow"));
    if (!v.postProcessingStatus.isEmpty())
        layout->addWidget(
            debugRow(QStringLiteral("Post-Processing"), v.postProcessingStatus, false, "postProcessingRow"));
    if (!v.postProcessingPrompt.isEmpty())
        layout->addWidget(debugRow(QStringLiteral("Post-Processing Prompt"), v.postProcessingPrompt, true,
                                   "postProcessingPromptRow"));
    if (!v.contextSummary.isEmpty())
        layout->addWidget(debugRow(QStringLiteral("Context"), v.contextSummary, false, "contextRow"));
    // Either one is enough: a status without a picture explains why it is missing, and a picture
    // without a status is still shown.
    if (!v.contextScreenshotStatus.isEmpty() || v.contextScreenshotDataURL)
        layout->addWidget(screenshotSection(v.contextScreenshotStatus, v.contextScreenshotDataURL));
    if (!v.rawTranscript.isEmpty())
        layout->addWidget(debugRow(QStringLiteral("Raw Transcript"), v.rawTranscript, true, "rawTranscriptRow"));
    if (!v.postProcessedTranscript.isEmpty())
        layout->addWidget(debugRow(QStringLiteral("Post-Processed Transcript"), v.postProcessedTranscript, true,
                                   "postProcessedTranscriptRow"));
    // Statuses and the screenshot do not count as debug data here, so an entry with only a status
    // shows both its row and this message.
    if (v.contextSummary.isEmpty() && v.rawTranscript.isEmpty() && v.postProcessedTranscript.isEmpty() &&
        v.postProcessingPrompt.isEmpty()) {
        auto* empty =
            ThemeLabel::plain(QStringLiteral("No debug data for this entry."), scaledFont(0.85), secondaryColour());
        empty->setObjectName(QStringLiteral("noDebugData"));
        layout->addWidget(empty);
    }
}

// Builds a title above a read-only box, with an optional copy button. The inner names "title",
// "value" and "copy" repeat in every row, so a lookup has to start from the row's own objectName.
QWidget* PipelineDebugContentView::debugRow(const QString& title, const QString& value, bool withCopy,
                                            const char* objectName)
{
    // Created without a parent; the constructor's addWidget() hands it to the view, which then
    // owns and deletes it.
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* titleLabel = ThemeLabel::plain(title, boldBody(), palette().color(QPalette::WindowText));
    titleLabel->setObjectName(QStringLiteral("title"));
    layout->addWidget(titleLabel);

    // A read-only text box: selectable, monospaced, scrolling once it passes 160 points.
    auto* box = new ValueBox;
    box->setObjectName(QStringLiteral("value"));
    box->setReadOnly(true);
    box->setPlainText(value);
    // Must follow setReadOnly(), which resets these flags; set earlier, keyboard selection would
    // be lost.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ZerbKorvelTheme::Typography::setPixels(mono, 15);
    box->setFont(mono);
    box->setFrameShape(QFrame::NoFrame);
    box->document()->setDocumentMargin(10);
    box->setStyleSheet(boxStyle("QPlainTextEdit"));
    layout->addWidget(box);

    if (withCopy) {
        auto* copy = new QPushButton(QStringLiteral("Copy ") + title);
        copy->setObjectName(QStringLiteral("copy"));
        // The text is captured by value because the click comes long after this call's reference
        // has ended. It copies the full value, whatever part of the box is scrolled into view.
        connect(copy, &QPushButton::clicked, this, [value] { QGuiApplication::clipboard()->setText(value); });
        layout->addWidget(copy, 0, Qt::AlignLeft);
    }
    return row;
}

// Lays out the status line first, then either the picture with its size and buttons or a
// placeholder. The placeholder covers both a missing data URL and one that does not decode to an
// image.
QWidget* PipelineDebugContentView::screenshotSection(const QString& status, const std::optional<QString>& dataURL)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("screenshotSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        ThemeLabel::plain(QStringLiteral("Context Screenshot"), boldBody(), palette().color(QPalette::WindowText)));
    // Red marks a status that reports a failed capture; other statuses stay in the muted colour.
    auto* statusLabel = ThemeLabel::plain(QStringLiteral("Status: ") + status, scaledFont(0.85),
                                          isScreenshotUnavailable(status) ? QColor(Qt::red) : secondaryColour());
    statusLabel->setObjectName(QStringLiteral("screenshotStatus"));
    // A status has no line limit: a long one wraps inside the section.
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    const std::optional<QImage> image = dataURL ? imageFromDataURL(*dataURL) : std::nullopt;
    if (image && !image->isNull()) {
        auto* area = new QScrollArea;
        area->setObjectName(QStringLiteral("screenshotImage"));
        area->setStyleSheet(boxStyle("QScrollArea"));
        auto* picture = new QLabel;
        // The height is kept between 180 and 320 and the width follows in proportion: a picture
        // 1000 high is shrunk to 320, one 100 high is enlarged to 180, and one 250 high stays as
        // it is.
        const int height = std::clamp(image->height(), 180, 320);
        picture->setPixmap(QPixmap::fromImage(image->scaledToHeight(height, Qt::SmoothTransformation)));
        picture->setAlignment(Qt::AlignCenter);
        picture->setContentsMargins(10, 10, 10, 10);
        area->setWidget(picture);
        // Lets the label grow to the width of the area, so that a narrow picture sits in the
        // centre.
        area->setWidgetResizable(true);
        area->setMaximumHeight(320);
        // A wide screenshot at its height is scrolled to sideways; the rest of the view is not.
        area->setProperty("layoutCheckScrollsSideways", true);
        layout->addWidget(area);
        // Dereferencing dataURL is valid here, because an image exists only when there was a URL
        // to decode.
        if (const std::optional<qsizetype> bytes = screenshotPayloadBytes(*dataURL)) {
            auto* payload = ThemeLabel::plain(payloadText(*bytes), scaledFont(0.8), secondaryColour());
            payload->setObjectName(QStringLiteral("screenshotPayload"));
            layout->addWidget(payload);
        }
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* open = new QPushButton(QStringLiteral("Open in Preview"));
        open->setObjectName(QStringLiteral("openInPreview"));
        // Both buttons hold the decoded image at its full size, not the scaled pixmap on display.
        // QImage shares its pixels between copies, so the two captures do not duplicate them.
        connect(open, &QPushButton::clicked, this, [img = *image] { openImageInPreview(img); });
        auto* copy = new QPushButton(QStringLiteral("Copy Screenshot"));
        copy->setObjectName(QStringLiteral("copyScreenshot"));
        connect(copy, &QPushButton::clicked, this, [img = *image] { QGuiApplication::clipboard()->setImage(img); });
        buttons->addWidget(open);
        buttons->addWidget(copy);
        // The stretch takes up the spare width and keeps the buttons at the left.
        buttons->addStretch();
        layout->addLayout(buttons);
    } else {
        auto* box = new QLabel(QStringLiteral("No screenshot image available."));
        box->setObjectName(QStringLiteral("noScreenshotImage"));
        box->setTextFormat(Qt::PlainText);
        box->setFont(scaledFont(0.95));
        box->setContentsMargins(10, 10, 10, 10);
        box->setStyleSheet(boxStyle("QLabel") + QStringLiteral(" QLabel { color: rgba(0,0,0,140); }"));
        layout->addWidget(box);
    }
    return section;
}

// Judges by wording alone, ignoring case: "Could not capture screenshot" matches, while an empty
// status does not. Rewording a capture error can therefore change its colour here.
bool PipelineDebugContentView::isScreenshotUnavailable(const QString& status)
{
    const QString lower = status.toLower();
    return lower.contains(QLatin1String("could not")) || lower.contains(QLatin1String("no screenshot")) ||
           lower.contains(QLatin1String("not available"));
}

// Absent when the URL cannot be decoded, in which case the section leaves out the payload line.
std::optional<qsizetype> PipelineDebugContentView::screenshotPayloadBytes(const QString& dataURL)
{
    const std::optional<QByteArray> bytes = TestCaseExporter::decodeDataURL(dataURL);
    if (!bytes)
        return std::nullopt;
    return bytes->size();
}

QString PipelineDebugContentView::payloadText(qsizetype bytes)
{
    // Whole-number division rounds down: 2047 bytes show as 1 KB and anything under 1024 as 0 KB.
    return QStringLiteral("Screenshot payload: ") + QString::number(bytes / 1024) + QStringLiteral(" KB (Base64)");
}

// The name is fixed, so each preview replaces the previous one instead of piling up files. Absent
// when the private folder cannot be provided.
std::optional<QString> PipelineDebugContentView::previewFilePath()
{
    // Not the shared /tmp: a fixed name there could be another user's file or link.
    const std::optional<QString> folder = AppPaths::ensurePrivateTemporaryFolder();
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(QStringLiteral("voice-to-text-context-screenshot.png"));
}

// Saves the image as a PNG that only the owner can read or write. False when there is no path or
// no image, or when opening or encoding fails.
bool PipelineDebugContentView::writePreviewFile(const QImage& image)
{
    const std::optional<QString> path = previewFilePath();
    if (!path || image.isNull())
        return false;
    // The old preview has to go first: NewOnly refuses to open a file that already exists. That
    // refusal also means the permissions below apply to a file created here, not to one already in
    // place.
    QFile::remove(*path);
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // The format is named because the image is written to an open device, and saving to a device
    // does not take a format from a file name.
    return image.save(&file, "PNG");
}

void PipelineDebugContentView::openImageInPreview(const QImage& image)
{
    // The viewer is started only after writePreviewFile() has returned true; by then its QFile is
    // closed and the data has left Qt's buffer. If writing fails, the click does nothing.
    if (writePreviewFile(image))
        QDesktopServices::openUrl(QUrl::fromLocalFile(*previewFilePath()));
}
