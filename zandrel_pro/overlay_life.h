#pragma once
// What the two burn-in overlays (the CPU-drawn one and the shader one) share:
// the choice of the dashboard's screen, the placement on it, and the life of
// the window: a frame timer, a close timer after the duration, a fade-in
// when shown and a fade-out before the window closes.
//
// Everything here runs on the GUI thread.
#include <QObject>
#include <QPropertyAnimation>
#include <QTimer>

#include <functional>

class QRect;
class QScreen;
class QWidget;

namespace overlay_life {

// The timings of an overlay's life. The defaults are the product's; tests
// shrink them to run in milliseconds.
struct Timings {
    int frame_ms = 16;          // frame timer
    int ms_per_second = 1000;   // the close timer is duration x this
    int fade_in_ms = 400;
    int fade_out_ms = 300;
    int force_close_ms = 450;   // close this long after the fade-out began
};

// The overlay as the scheduler and the settings panel see it. Both
// overlays are top-level widgets that delete themselves when they close.
class Overlay {
public:
    virtual ~Overlay() = default;
    // Places the overlay on the dashboard's screen, shows it and starts it.
    virtual void show_overlay() = 0;
    // The overlay's window (for visibility checks and deletion tracking).
    virtual QWidget* widget() = 0;
};

// The screen the dashboard is on: the native window's screen, else the
// screen holding the centre of the frame geometry, else the primary one.
QScreen* screen_for_main_window(const QWidget* main_window);

// Places a top-level overlay window on the dashboard's screen (full screen
// under Wayland, else a normal window with the screen's geometry), shows it
// at opacity 0 and gives it the keyboard.
void place_and_show(QWidget* overlay, const QWidget* main_window);
// The same over `area` (logical pixels of the virtual desktop) on the
// screen that holds its centre.
void place_and_show_over(QWidget* overlay, const QRect& area);

}  // namespace overlay_life

// The life of one overlay window, owned by it.
class OverlayLife : public QObject {
    Q_OBJECT
public:
    OverlayLife(QWidget* window, int duration_seconds, const overlay_life::Timings& timings,
                std::function<void()> on_frame);

    // Starts the frame and close timers and fades the window in.
    void start();
    // Stops the timers, fades out and closes the window; only once.
    void fade_out_and_close();
    // Stops the timers and the fade (the window is closing).
    void stop();

    bool closing() const { return _closing; }
    const QTimer& frame_timer() const { return _frame_timer; }
    const QTimer& close_timer() const { return _close_timer; }
    // Closes the window force_close_ms after the fade-out began, should the
    // fade-out never end.
    const QTimer& force_close_timer() const { return _force_close_timer; }
    const QPropertyAnimation& fade() const { return *_fade; }

private:
    QWidget* _window;
    overlay_life::Timings _timings;
    QTimer _frame_timer;
    QTimer _close_timer;
    QTimer _force_close_timer;
    QPropertyAnimation* _fade;
    bool _closing = false;
};
