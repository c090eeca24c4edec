// Saves what the X display shows as a PNG image (not a test). The screenshot
// scripts run it on the Xvfb display of the program they photograph:
//
//   DISPLAY=:99 QT_QPA_PLATFORM=xcb build/tests/grab_screen <output.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: grab_screen <output.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "grab_screen: could not grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
