// Saves what the X display shows as a PNG image (not a test). The screenshot
// scripts run it on the Xvfb display of the program they photograph:
//
//   DISPLAY=:99 QT_QPA_PLATFORM=xcb build/tests/grab_screen <output.png> [<earlier.png>]
//
// With an earlier picture, the output is that picture with this one below
// it, a thin black line between: two moments of the screen in one image.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: grab_screen <output.png> [<earlier.png>]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    QImage out = shot.toImage();
    if (argc == 3 && !out.isNull()) {
        const QImage earlier(QString::fromLocal8Bit(argv[2]));
        if (earlier.isNull()) {
            std::fprintf(stderr, "grab_screen: cannot read %s\n", argv[2]);
            return 1;
        }
        const int gap = 6;
        QImage both(std::max(earlier.width(), out.width()), earlier.height() + gap + out.height(), QImage::Format_RGB32);
        both.fill(Qt::black);
        QPainter p(&both);
        p.drawImage(0, 0, earlier);
        p.drawImage(0, earlier.height() + gap, out);
        p.end();
        out = both;
    }
    if (out.isNull() || !out.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "grab_screen: could not grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
