// A paste target for the X11 delivery tests, run as its own X client: a focused line
// edit that reports what reaches it, and a clipboard it can own with several formats.
// Commands, one per line on standard input:
//   own            take the clipboard with text, HTML and a binary format
//   copy <text>    take the clipboard with plain text only
//   select <text>  take PRIMARY with plain text, as selecting the text would
//   dump           print every clipboard format: "format <mime> <base64>", then "end"
//   dump primary   the same for PRIMARY
//   text           print "text <base64 of the line edit's text>"
//   clear          empty the line edit
//   type <text>    set the line edit's text and select all of it; PRIMARY then holds it,
//                  owned by this client, as after a user's selection
//   focus          take the focus again; "focused" once it is back
//   stamp          from now on, key lines end in the monotonic clock's nanoseconds
//   image <w> <h>  take the clipboard with an image of that size, as after a screenshot;
//                  "imaged <digest>"
//   slow <ms>      take the clipboard with text, HTML, RTF and a custom format, each of
//                  which takes that long to hand out; "slowed"
//   changing       take the clipboard with text "first" and a format whose read makes
//                  this client copy text "second" at once, as a user copying meanwhile
//   imageof <mime> "imageof <w> <h> <digest>" of the clipboard's format decoded as an
//                  image ("imageof qt": Qt's own image of the clipboard), "imageof none"
// Reports on standard output: "ready <window id>" once the window has the focus,
// "key <Qt key> <modifier flags>" for every key press in the line edit, "return" for Return,
// "contextmenu" when the line edit is asked for its context menu.
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <utility>

namespace {

// The same picture for every size: no two neighbouring pixels alike, nothing a lossy
// round trip would keep.
QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256);
    }
    return image;
}

// Takes in what the X server said before now: Qt learns of a new clipboard owner from an
// event on its X connection, which can come after a command on standard input that was
// sent later; until it is handled, Qt answers from the formats of the owner before.
void catchUpWithTheXServer()
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    QCoreApplication::processEvents();
}

QByteArray digest(QImage image)
{
    if (image.isNull())
        return "none";
    image = image.convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + ' ' +
           hash.result().toHex().left(16);
}

// Formats handed out only after a delay, as a busy owner would; or, for the trigger
// format, by taking the clipboard anew before handing it out, so that the new owner is
// in place before the reader can ask who owns it after the read. Only the first read of
// the trigger copies.
class SlowMimeData : public QMimeData {
public:
    int delayMs = 0;
    // Taken by the first read of the trigger, which is const to Qt.
    mutable std::function<void()> onTrigger;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (delayMs > 0)
            QThread::msleep(delayMs);
        if (mimeType == QLatin1String("application/x-zk-trigger") && onTrigger)
            std::exchange(onTrigger, nullptr)();
        return QMimeData::retrieveData(mimeType, type);
    }
};

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class KeyReporter : public QObject {
public:
    using QObject::QObject;
    bool stamped = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ContextMenu)
            say("contextmenu");
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            QByteArray line = "key " + QByteArray::number(key->key()) + ' ' + QByteArray::number(int(key->modifiers()));
            if (stamped) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                line +=
                    ' ' + QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            }
            say(line);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zk-paste-target"));

    QLineEdit edit;
    edit.setMinimumWidth(400);
    KeyReporter reporter;
    edit.installEventFilter(&reporter);
    QObject::connect(&edit, &QLineEdit::returnPressed, [] { say("return"); });
    edit.show();

    // Without a window manager the focus has to be asked for until the server has it.
    QTimer focus;
    focus.setInterval(50);
    QByteArray focusReply = "ready " + QByteArray::number(quint64(edit.winId()));
    QObject::connect(&focus, &QTimer::timeout, [&] {
        edit.activateWindow();
        edit.setFocus();
        if (edit.isActiveWindow() && edit.hasFocus()) {
            focus.stop();
            say(focusReply);
        }
    });
    focus.start();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            QClipboard* clipboard = QApplication::clipboard();
            if (line == "own") {
                auto* mime = new QMimeData;
                mime->setData(QStringLiteral("text/plain"), "original text");
                mime->setData(QStringLiteral("text/html"), "<i>original</i> text");
                mime->setData(QStringLiteral("application/x-zk-test"), QByteArray("\x00\x01\xfe binary", 10));
                clipboard->setMimeData(mime, QClipboard::Clipboard);
                say("owned");
            } else if (line.startsWith("copy ")) {
                clipboard->setText(QString::fromUtf8(line.mid(5)), QClipboard::Clipboard);
                say("copied");
            } else if (line.startsWith("select ")) {
                clipboard->setText(QString::fromUtf8(line.mid(7)), QClipboard::Selection);
                say("selected");
            } else if (line == "dump" || line == "dump primary") {
                catchUpWithTheXServer();
                const QMimeData* mime =
                    clipboard->mimeData(line == "dump" ? QClipboard::Clipboard : QClipboard::Selection);
                const QStringList formats = mime ? mime->formats() : QStringList();
                for (const QString& format : formats)
                    say("format " + format.toUtf8() + ' ' + mime->data(format).toBase64());
                say("end");
            } else if (line == "text") {
                say("text " + edit.text().toUtf8().toBase64());
            } else if (line == "clear") {
                edit.clear();
                say("cleared");
            } else if (line.startsWith("type ")) {
                edit.setText(QString::fromUtf8(line.mid(5)));
                edit.selectAll();
                // Selecting from code does not always hand the selection to the X server.
                clipboard->setText(edit.selectedText(), QClipboard::Selection);
                say("typed");
            } else if (line == "focus") {
                // Another window may have taken the focus meanwhile: ask again until it is back.
                focusReply = "focused";
                focus.start();
            } else if (line.startsWith("image ")) {
                const QList<QByteArray> size = line.mid(6).split(' ');
                const QImage image = patternImage(size.value(0).toInt(), size.value(1).toInt());
                auto* mime = new QMimeData;
                mime->setImageData(image);
                clipboard->setMimeData(mime, QClipboard::Clipboard);
                say("imaged " + digest(image));
            } else if (line.startsWith("slow ")) {
                auto* mime = new SlowMimeData;
                mime->delayMs = line.mid(5).toInt();
                mime->setData(QStringLiteral("text/plain"), "slow text");
                mime->setData(QStringLiteral("text/html"), "<b>slow</b> text");
                mime->setData(QStringLiteral("text/rtf"), "{\\rtf1 slow text}");
                mime->setData(QStringLiteral("application/x-zk-custom"), QByteArray("\x00"
                                                                                    "custom\xff",
                                                                                    8));
                clipboard->setMimeData(mime, QClipboard::Clipboard);
                say("slowed");
            } else if (line == "changing") {
                auto* mime = new SlowMimeData;
                mime->setData(QStringLiteral("text/plain"), "first");
                mime->setData(QStringLiteral("application/x-zk-trigger"), "trigger");
                mime->onTrigger = [clipboard] {
                    auto* second = new QMimeData;
                    second->setData(QStringLiteral("text/plain"), "second");
                    second->setData(QStringLiteral("application/x-zk-second"), "second custom");
                    clipboard->setMimeData(second, QClipboard::Clipboard);
                    say("changed");
                };
                clipboard->setMimeData(mime, QClipboard::Clipboard);
                // Qt deletes the data a new copy replaces unless the other selection still
                // holds it, and the copy comes while this data is handing out the trigger.
                clipboard->setMimeData(mime, QClipboard::Selection);
                say("changing");
            } else if (line.startsWith("imageof ")) {
                catchUpWithTheXServer();
                const QString format = QString::fromUtf8(line.mid(8));
                const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
                QImage image;
                if (mime && format == QLatin1String("qt"))
                    image = qvariant_cast<QImage>(mime->imageData());
                else if (mime && mime->hasFormat(format))
                    image = QImage::fromData(mime->data(format));
                say("imageof " + digest(image));
            } else if (line == "stamp") {
                reporter.stamped = true;
                say("stamping");
            }
        }
    });
    return app.exec();
}
