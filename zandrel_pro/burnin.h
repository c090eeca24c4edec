#pragma once
// Burn-in protection: the settings file burnin.json, the animation names,
// the choice of screen, the overlay factory and the scheduler that covers
// the dashboard's screen with a short full-screen animation at a fixed
// interval. Also the CPU-drawn overlay (matrix, rain, wave).
//
// Everything here runs on the GUI thread.
#include "zandrel/timebase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <random>
#include <vector>

class Config;
class QScreen;

namespace burnin {

// The animation names, in the order of the settings panel's choice list.
// "theme" stands for the effect that belongs to the current dashboard theme.
inline const QStringList ANIMATIONS = {
    QStringLiteral("theme"), QStringLiteral("matrix"), QStringLiteral("rain"),
    QStringLiteral("wave"), QStringLiteral("space"),
};

// No scheduled overlay starts this soon after a change of the screen set.
inline constexpr double TOPOLOGY_SETTLE_SECONDS = 2.0;

// The longest timer interval Qt accepts, in milliseconds.
inline constexpr qint64 MAX_TIMER_MS = 2147483647;

// The timings of an overlay's life. The defaults are the product's; tests
// shrink them to run in milliseconds.
struct OverlayTimings {
    int frame_ms = 16;          // frame timer
    int ms_per_second = 1000;   // the close timer is duration x this
    int fade_in_ms = 400;
    int fade_out_ms = 300;
    int force_close_ms = 450;   // close this long after the fade-out began
};

// Seconds on a monotonic clock.
using MonotonicClock = timebase::Clock;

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

// "theme" -> "theme_<theme>" when that is a shader effect, else
// "theme_default"; any other name passes unchanged.
QString resolve_theme_animation(const QString& animation, const QString& theme_name);

// The theme name from the configuration's "theme" value; an empty value, a
// missing configuration or key gives "default".
QString theme_of(const Config* config);

// The overlay for an animation: the shader overlay when the effect exists
// and OpenGL 4.1 core is usable, else the CPU overlay. Built hidden; the
// caller invokes show_overlay().
Overlay* make_overlay(QWidget* main_window, const QString& animation, int duration_seconds,
                      const Config* config = nullptr, const OverlayTimings& timings = {});

// The life of an overlay window, the same for both kinds: a frame timer,
// a close timer after the duration, a fade-in when shown and a fade-out
// before the window closes.
class OverlayLife : public QObject {
    Q_OBJECT
public:
    OverlayLife(QWidget* window, int duration_seconds, const OverlayTimings& timings,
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
    const QPropertyAnimation& fade() const { return *_fade; }

private:
    QWidget* _window;
    OverlayTimings _timings;
    QTimer _frame_timer;
    QTimer _close_timer;
    QPropertyAnimation* _fade;
    bool _closing = false;
};

}  // namespace burnin

// The burn-in settings. Every construction applies the rules: the interval
// is at least 0.05 minutes, the duration at least 1 s, an unknown animation
// becomes "matrix".
struct BurninConfig {
    bool enabled = true;
    double interval_minutes = 20.0;
    int duration_seconds = 8;
    QString animation = QStringLiteral("theme");

    BurninConfig() = default;
    BurninConfig(bool enabled, double interval_minutes, double duration_seconds,
                 const QString& animation = QStringLiteral("theme"));

    // config_dir()/burnin.json
    static QString path();
    // Reads burnin.json; a missing, unreadable or malformed file (or one
    // value of a wrong kind) gives the defaults.
    static BurninConfig load();
    // Parses the file's text by the same rules.
    static BurninConfig from_json(const QByteArray& text);

    // The file's text: the four fields in order, two-space indentation, no
    // trailing newline.
    QByteArray to_json() const;
    // Creates the configuration directory and replaces the file through a
    // temporary file. Gives an error text, or nothing on success.
    std::optional<QString> save() const;

    // The timer interval: the whole part of interval x ms_per_minute,
    // bounded to what a timer accepts.
    int interval_ms(int ms_per_minute = 60000) const;

    bool operator==(const BurninConfig&) const = default;
};

// Owns the repeating trigger. A child of the main window; the settings
// panel's config_changed goes to reload, its preview_requested to
// trigger_now.
class BurninScheduler : public QObject {
    Q_OBJECT
public:
    // `main_window` is the window whose screen the overlays cover and whose
    // visibility gates the schedule; `config` gives the theme name (may be
    // null: "default").
    explicit BurninScheduler(QWidget* main_window, const Config* config = nullptr,
                             burnin::MonotonicClock clock = timebase::monotonic_seconds,
                             int ms_per_minute = 60000);

    const BurninConfig& config() const { return _cfg; }
    const QTimer& timer() const { return *_timer; }
    // The last overlay shown, while it exists.
    QWidget* current_overlay() const { return _overlay_widget.data(); }
    void set_overlay_timings(const burnin::OverlayTimings& t) { _timings = t; }

public slots:
    void reload();
    // The preview: an overlay from the current settings, shown at once
    // whatever the window's state.
    burnin::Overlay* trigger_now();

private slots:
    void _note_topology_change();
    void _trigger();

private:
    friend class TestBurnin;

    burnin::Overlay* _show_new();

    QPointer<QWidget> _main_window;
    const Config* _config_store;
    burnin::MonotonicClock _clock;
    int _ms_per_minute;
    burnin::OverlayTimings _timings;
    BurninConfig _cfg;
    QTimer* _timer = nullptr;
    double _last_topology_change;
    QPointer<QWidget> _overlay_widget;  // the last overlay, null once it is deleted
};

// The burn-in animation drawn by the CPU: a frameless stay-on-top window on
// the dashboard's screen that fades in, animates at about 60 frames a
// second, fades out and deletes itself.
class BurninOverlay : public QWidget, public burnin::Overlay {
    Q_OBJECT
public:
    static const QString MATRIX_CHARS;  // 50 characters
    static constexpr int CELL = 18;

    explicit BurninOverlay(QWidget* main_window = nullptr, const QString& animation = QStringLiteral("matrix"),
                           int duration_seconds = 8, const burnin::OverlayTimings& timings = {});

    void show_overlay() override;
    QWidget* widget() override { return this; }

    QString animation() const { return _animation; }
    int duration_seconds() const { return _duration; }
    bool closing() const { return _life.closing(); }
    qint64 frame() const { return _frame; }
    const QTimer& frame_timer() const { return _life.frame_timer(); }
    const QTimer& close_timer() const { return _life.close_timer(); }
    const QPropertyAnimation& fade() const { return _life.fade(); }

    // Sizes of the per-size state after the first frame at the current size.
    int matrix_columns() const { return _cols; }
    int matrix_rows() const { return _rows; }
    int streak_count() const { return static_cast<int>(_streaks.size()); }
    int bead_count() const { return static_cast<int>(_beads.size()); }
    int glyph_cache_size() const { return static_cast<int>(_glyphs.size()); }

    // Draws one frame (advancing matrix and rain) onto `painter`'s device of
    // the given size, as paintEvent does.
    void render_frame(QPainter& painter, const QSize& size);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Column {
        double head;
        double speed;
        int trail;
        std::vector<quint8> chars;  // index into MATRIX_CHARS, one per row
    };
    struct Streak {
        int x;
        double y;
        double speed;
        int length;
        double width;
    };
    struct Bead {
        int x;
        double y;
        int radius;
        double speed;
    };

    void _ensure_matrix_state(const QSize& size);
    const QPixmap& _glyph_pixmap(int char_index, int level);
    void _draw_matrix(QPainter& p, const QSize& size);
    void _ensure_rain_state(const QSize& size);
    void _draw_rain(QPainter& p, const QSize& size);
    void _draw_wave(QPainter& p, const QSize& size);

    double _uniform(double lo, double hi);
    int _randint(int lo, int hi);

    QPointer<QWidget> _main_window;
    QString _animation;
    int _duration;
    burnin::OverlayTimings _timings;

    burnin::OverlayLife _life;
    qint64 _frame = 0;

    std::mt19937_64 _rng;

    int _cols = 0;
    int _rows = 0;
    std::vector<Column> _columns;
    QFont _matrix_font;
    QHash<quint32, QPixmap> _glyphs;

    QSize _rain_size;
    std::vector<Streak> _streaks;
    std::vector<Bead> _beads;
    static constexpr int STREAK_MIN = 50;
    static constexpr int STREAK_MAX = 170;
    std::vector<QBrush> _streak_brushes;
};
