#include "app/RecordingStateFlag.h"

#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <charconv>
#include <chrono>
#include <optional>

namespace RecordingStateFlag {

namespace {

// One worker thread, so queued work runs one item at a time in submission order. The
// pool lives until the process ends; its destruction waits for the work still queued.
QThreadPool& queue()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("app.zerbkorvel.recording-state-flag"));
        return true;
    }();
    Q_UNUSED(configured)
    return pool;
}

double nowSecondsSince1970()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

QString path(const BundleInfo& info)
{
    const QString folder = info.stringValue(QStringLiteral("CFBundleName")).value_or(QStringLiteral("ZerbKorvel"));
    return AppPaths::applicationSupportBase() + QLatin1Char('/') + folder + QStringLiteral("/is-recording");
}

QString path()
{
    return path(BundleInfo::main());
}

QString formatTimestamp(double secondsSince1970)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

void write(bool isRecording)
{
    std::optional<QString> content;
    if (isRecording)
        content = formatTimestamp(nowSecondsSince1970());
    // The place is found here, on the caller's thread, as the change is asked for: the
    // environment it comes from may change before the worker gets to it.
    const QString file = path();
    queue().start([content, file] {
        if (content) {
            AppPaths::ensurePrivateFolder(QFileInfo(file).path());
            PrivateFile::writeAtomically(file, content->toUtf8());
        } else {
            QFile::remove(file);
        }
    });
}

void waitForPendingWrites()
{
    queue().waitForDone();
}

} // namespace RecordingStateFlag
