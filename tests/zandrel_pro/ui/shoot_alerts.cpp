// Screenshot of a warning and a critical alert pop-up over whatever the
// display shows (not a test). scripts/screenshot-alerts.sh runs it on the
// Xvfb display of the running program:
//
//   build/tests/shoot_alerts <output.png>
//
// Pop-ups do not stack: a newer one covers an older one at the same spot.
// So the picture holds two moments of the screen, one above the other: a
// throttling warning, then a critical temperature alert that arrived while
// the warning still showed. No sound is played.
#include "support/testenv.h"

#include "zandrel_pro/ui/alert_overlay.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    qputenv("PATH", QFile::encodeName(testenv::bin_dir()));  // no players: silence
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshot-alerts.png");
    QScreen* screen = QGuiApplication::primaryScreen();

    AlertOverlay::show_alert(
        alert::AlertMessage{QStringLiteral("throttle"), QStringLiteral("GPU throttling: Power limit hit + Software thermal limit"),
                            0.0, alert::Severity::WARN},
        screen);
    settle(600);
    const QImage warning = screen->grabWindow(0).toImage();
    AlertOverlay::show_alert(alert::AlertMessage{QStringLiteral("gpu_temp"),
                                                 QStringLiteral("GPU 91°C: thermal throttling risk"), 91.0,
                                                 alert::Severity::CRIT},
                             screen);
    settle(600);
    const QImage critical = screen->grabWindow(0).toImage();

    const int gap = 6;
    QImage both(warning.width(), warning.height() + gap + critical.height(), QImage::Format_RGB32);
    both.fill(Qt::black);
    {
        QPainter p(&both);
        p.drawImage(0, 0, warning);
        p.drawImage(0, warning.height() + gap, critical);
    }
    if (!both.save(out, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(out));
    return 0;
}
