// A window for the window-context tests: one toplevel of the given app id and title,
// painted in one colour. With QT_QPA_PLATFORM=wayland a native Wayland window; with xcb an
// X11 client whose WM_CLASS class is the app id.
//
// zk_wayland_window <app id> <title> <rrggbb>
// Prints "shown <window id>" once the window is on screen (the X11 window's number on xcb). Reads commands from stdin,
// one a line: "title <text>" retitles the window; the window closes when stdin closes.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

class Window : public QRasterWindow {
public:
    explicit Window(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
        if (!m_shown) {
            m_shown = true;
            std::printf("shown %llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

private:
    QColor m_colour;
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zk_wayland_window <app id> <title> <rrggbb>\n");
        return 2;
    }
    QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[1]));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromUtf8(argv[1]));
    Window window(QColor(QLatin1Char('#') + QString::fromLatin1(argv[3])));
    window.setTitle(QString::fromUtf8(argv[2]));
    window.resize(400, 300);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("title "))
                window.setTitle(QString::fromUtf8(line.mid(6)));
        }
    });
    return app.exec();
}
