// The yardstick for the launch benchmark: the least a Qt program does to sit in the tray.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("MinimalTray");
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction("Quit", &application, &QApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkMagenta);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip("MinimalTray");
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
