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
// Reports on standard output: "ready <window id>" once the window has the focus,
// "key <Qt key> <modifier flags>" for every key press in the line edit, "return" for Return.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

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
            } else if (line == "stamp") {
                reporter.stamped = true;
                say("stamping");
            }
        }
    });
    return app.exec();
}
