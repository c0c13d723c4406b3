// The least a Qt Widgets program with a tray icon does to show a window with text: the
// floor the application's start and footprint are held against. Built twice: as it is,
// and linked against every library the application links, which are then loaded too.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(pixmap.rect().adjusted(3, 3, -3, -3));
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A window with one label")), 0, Qt::AlignCenter);
    window.resize(980, 640);
    window.show();
    return app.exec();
}
