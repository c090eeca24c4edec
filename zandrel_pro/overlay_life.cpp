/*
 * Places an overlay window on the right screen and runs it from fade-in to closing. place_and_show
 * and place_and_show_over choose screen and area and leave the window shown at opacity 0;
 * OverlayLife::start then raises the opacity and starts the timers. The close timer, or a direct
 * call, leads to fade_out_and_close, which closes the window through whichever comes first, the
 * end of the fade or the force-close timer.
 */
#include "zandrel_pro/overlay_life.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace overlay_life {

QScreen* screen_for_main_window(const QWidget* main_window)
{
    if (main_window) {
        const QWidget* top = main_window->window();
        if (QWindow* handle = top->windowHandle()) {
            if (QScreen* s = handle->screen())
                return s;
        }
        if (QScreen* s = QGuiApplication::screenAt(top->frameGeometry().center()))
            return s;
    }
    return QGuiApplication::primaryScreen();
}

namespace {

void show_on(QWidget* overlay, QScreen* screen, const QRect& area)
{
    // Asking for the id creates the native window, without which windowHandle() would be null and
    // the screen could not be set before showing.
    overlay->winId();
    if (screen) {
        if (QWindow* handle = overlay->windowHandle())
            handle->setScreen(screen);
        overlay->setGeometry(area);
    }
    // Set before showing, so the window does not flash at full opacity ahead of the fade-in.
    overlay->setWindowOpacity(0.0);
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        overlay->showFullScreen();
    else
        overlay->show();
    overlay->raise();
    overlay->activateWindow();
    overlay->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void place_and_show(QWidget* overlay, const QWidget* main_window)
{
    QScreen* screen = screen_for_main_window(main_window);
    show_on(overlay, screen, screen ? screen->geometry() : QRect());
}

void place_and_show_over(QWidget* overlay, const QRect& area)
{
    QScreen* screen = QGuiApplication::screenAt(area.center());
    show_on(overlay, screen ? screen : QGuiApplication::primaryScreen(), area);
}

}  // namespace overlay_life

OverlayLife::OverlayLife(QWidget* window, int duration_seconds, const overlay_life::Timings& timings,
                         std::function<void()> on_frame)
    : QObject(window),
      _window(window),
      _timings(timings),
      _fade(new QPropertyAnimation(window, "windowOpacity", this))
{
    _frame_timer.setInterval(_timings.frame_ms);
    connect(&_frame_timer, &QTimer::timeout, this, std::move(on_frame));
    _close_timer.setSingleShot(true);
    // The longest interval a timer takes bounds a huge duration.
    _close_timer.setInterval(static_cast<int>(std::min<qint64>(qint64(duration_seconds) * _timings.ms_per_second,
                                                               std::numeric_limits<int>::max())));
    connect(&_close_timer, &QTimer::timeout, this, &OverlayLife::fade_out_and_close);
    _force_close_timer.setSingleShot(true);
    _force_close_timer.setInterval(_timings.force_close_ms);
    connect(&_force_close_timer, &QTimer::timeout, _window, &QWidget::close);
    _fade->setEasingCurve(QEasingCurve::InOutCubic);
}

void OverlayLife::start()
{
    _closing = false;
    _frame_timer.start();
    _close_timer.start();
    _fade->stop();
    _fade->setDuration(_timings.fade_in_ms);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->start();
}

void OverlayLife::fade_out_and_close()
{
    // The close timer and outside callers can both arrive here; a second pass would restart the
    // fade and connect close again.
    if (_closing)
        return;
    _closing = true;
    _frame_timer.stop();
    _close_timer.stop();
    _fade->stop();
    _fade->setDuration(_timings.fade_out_ms);
    // Starts from the present opacity, so a close during the fade-in, say at 0.4, does not jump to
    // 1.0 first.
    _fade->setStartValue(_window->windowOpacity());
    _fade->setEndValue(0.0);
    // Connected only now, because the same animation runs the fade-in, whose end must not close
    // the window.
    connect(_fade, &QPropertyAnimation::finished, _window, &QWidget::close);
    _fade->start();
    _force_close_timer.start();
}

void OverlayLife::stop()
{
    _frame_timer.stop();
    _close_timer.stop();
    _fade->stop();
}
