#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QImage;

// A read-only inspector of one dictation run: the pipeline and clean-up statuses, the
// clean-up prompt, the activity summary, the context screenshot and both transcripts, each
// in a selectable box, with copy buttons for the longer texts. It reads nothing itself:
// its owner hands in the values. Main thread only.
class PipelineDebugContentView : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString statusMessage;
        QString postProcessingStatus;
        QString contextSummary;
        QString contextScreenshotStatus;
        std::optional<QString> contextScreenshotDataURL;
        QString rawTranscript;
        QString postProcessedTranscript;
        QString postProcessingPrompt;
    };

    explicit PipelineDebugContentView(const Values& values, QWidget* parent = nullptr);

    // True when the lower-cased status contains "could not", "no screenshot" or
    // "not available": the status line is then shown in red.
    static bool isScreenshotUnavailable(const QString& status);
    // The number of bytes the Base64 text after the data URL's last comma decodes to (not
    // the length of that text); none without a comma or when it does not decode.
    static std::optional<qsizetype> screenshotPayloadBytes(const QString& dataURL);
    // "Screenshot payload: " + bytes / 1024 (truncated) + " KB (Base64)".
    static QString payloadText(qsizetype bytes);
    // The file "Open in Preview" writes: "voice-to-text-context-screenshot.png" in the
    // private temporary folder; none when that folder is not usable.
    static std::optional<QString> previewFilePath();
    // Writes the image there as PNG, replacing an earlier file; false on any failure.
    static bool writePreviewFile(const QImage& image);
    // Writes the preview file and hands it to the desktop's image viewer; a failure ends
    // silently.
    static void openImageInPreview(const QImage& image);

    // The inspector's own look, shared with the panel around it: the application font
    // scaled by `factor`, and the colour of secondary text.
    static QFont scaledFont(qreal factor);
    static QColor secondaryColour();

private:
    QWidget* debugRow(const QString& title, const QString& value, bool withCopy, const char* objectName);
    QWidget* screenshotSection(const QString& status, const std::optional<QString>& dataURL);
};
