#pragma once
// Temperature and throttle alerts on screen and aloud.
//
// Once per sensor reading the main window calls process_reading(), which
// asks the alert manager for new alerts, silences the alarms of sensors that
// cooled down and shows each new alert as a pop-up toast. Warning toasts
// chime once and fade after a few seconds; a critical alert keeps one toast
// per sensor key ("cpu_temp", "gpu_temp", "throttle") on screen and loops an
// alarm until the danger has passed. The window also calls
// AlertOverlay::show_alert() for GPU throttling and sync_throttle_state() on
// every reading.
//
// Toasts are override-redirect windows under X11: they appear above
// full-screen games, never take the keyboard focus, and delete themselves
// when they close. A temperature toast speaks of the temperature now, not
// the one it came with, for as long as it shows.
//
// Toasts share the screen: critical ones first, then warnings, each placed
// where it hides no value, no card and no toast placed before it. Those
// with no such place wait hidden; the first toast then says how many more
// there are and which, in a line under its text, and the waiting ones take
// their turn with the others of their severity every TURN_MS until they
// are closed or cool. A warning never takes a critical alert's place. The alarm timers and the registry of live critical toasts
// belong to one controller object that is a child of the application, so
// nothing outlives it. GUI thread only.
#include "zandrel/sensor.h"
#include "zandrel_pro/alert.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;
class QTimer;
class AlertOverlay;

namespace alert_overlay {

// A warning toast stays this long before it starts to fade.
inline constexpr int WARN_DISPLAY_MS = 5000;
// Fade-out (window opacity 1.0 to 0.0), then close.
inline constexpr int FADE_MS = 500;
// Slide-in from the right screen edge.
inline constexpr int SLIDE_MS = 250;
// Interval of the critical alarm sound.
inline constexpr int CRIT_LOOP_MS = 2500;
// A temperature alarm stops only below (critical threshold - this).
inline constexpr double CRIT_HYSTERESIS = 2.0;
// Toasts that wait for room take their turn this often.
inline constexpr int TURN_MS = 4000;

inline constexpr double CHIME_VOLUME = 0.2;
inline constexpr double ALARM_VOLUME = 0.5;

// Look of a toast.
QColor colour(alert::Severity severity);  // WARN #e07b00, CRIT #e03030
inline constexpr const char* BG = "#0d0b1e";
inline constexpr int RADIUS = 10;
inline constexpr int BAND = 12;    // severity band along the top edge
inline constexpr int WIDTH = 480;  // toast width (narrower only on a narrower screen)
inline constexpr int MARGIN = 24;  // gap to the right screen edge
inline constexpr int TOP = 60;     // gap to the screen top
// A compact toast, for a place too small for the full one: a thinner band,
// the subtitle beside the heading; up to COMPACT_WIDEST wide where the
// screen has the room (lower), down to the narrower widths where it must.
inline constexpr int COMPACT_BAND = 6;
inline constexpr int COMPACT_WIDEST = 760;
inline constexpr int COMPACT_WIDTHS[] = {360, 280};

// What a toast must leave readable on a screen, in global coordinates:
// `values` (the dashboard's gauges, readings and temperatures) are never
// covered; `names` (hardware and section names, the interface name, the
// graph, the status band) are covered only by a compact toast, and only
// where no other place is free. The window that shows them installs the
// source; none: nothing to avoid.
struct Obstacles {
    QList<QRect> values;
    QList<QRect> names;
};
using ObstacleSource = std::function<Obstacles(QScreen* screen)>;
void set_obstacles(ObstacleSource source);

// The width of a toast on a screen this wide: WIDTH, or the screen's width
// less MARGIN on both sides when that is narrower.
int toast_width(int screen_width);
// The top left for a toast of `size` on the screen area `screen` where it
// overlaps none of `avoid` (with a few pixels between): the usual spot,
// MARGIN from the right edge and TOP below the top, when it is free, else
// the free place nearest to it; none when no place is free.
std::optional<QPoint> free_spot(const QRect& screen, const QSize& size, const QList<QRect>& avoid);

// Where a toast goes and in which form; `clear`: it hides no value and no
// card there (false only for the last way below); `height`: taller than
// its form's height where it covers the lines of names it lies over whole.
struct Place {
    QPoint at;
    bool compact = false;
    int width = 0;
    bool clear = true;
    int height = 0;
};
// The place of a toast on the screen area `screen`, whose size in a form
// at a width `size_of` gives, among `obstacles` and the `cards` that wait
// for the user (never covered). The first of these that has a place wins:
//   1. the full toast clear of values, names and cards;
//   2. the compact toast clear of them all (at the width where it is
//      lowest, the narrowest of those first, then the other widths);
//   3. the compact toast over names, clear of values and cards, cutting as
//      few names in part as it can, and grown over the lines it would cut;
//   4. the compact toast along the bottom edge of the screen, over the
//      status band (where a card waits there, the place that hides no
//      card).
// Among equal places the one nearest the usual spot wins.
Place place_toast(const QRect& screen, const std::function<QSize(bool compact, int width)>& size_of,
                  const Obstacles& obstacles, const QList<QRect>& cards);

// The cards on `screen` that wait for the user: its visible modal windows
// (a consent card, a notice), in global coordinates.
QList<QRect> waiting_cards(const QScreen* screen);

// Places the live toasts again, now: on each screen, in turn order
// (critical ones first, the newest first, then taking turns), each where it
// hides no value, card or toast placed before it; the first always shows,
// the others only where they have such a place, and it names the ones
// that wait. Runs by itself (shortly after) whenever a toast comes or goes
// or its text changes, every TURN_MS while toasts wait, and while toasts
// live, whenever a window or a widget of the program moves, changes size,
// shows or hides (the window going full screen, a card opening).
void place_again();

// The next turn now: what happens every TURN_MS while toasts wait.
void next_turn();

// The line the first toast carries for those that wait: "+2 more: CPU
// 99°C · GPU throttling" (each by its text before the first ": "); empty
// for none.
QString more_line(const QStringList& waiting_texts);

// Sound players, tried in this order.
extern const char* const PLAYERS[3];
inline constexpr const char* SOUND_FILE = "alert_crit.wav";

// One reading: the manager's alerts for the six values, the alarms of
// cooled sensors silenced (before any new toast of this reading), the live
// temperature toasts brought to this reading's temperatures, then one
// toast per alert in the manager's order (GPU before CPU) on `screen` (the
// primary screen when null). Returns the alerts.
//
// A sensor whose alarm fell silent here is re-armed in the manager: should
// it climb back to critical within the manager's cooldown, its critical
// alert, toast and alarm come back at once instead of two minutes later.
QList<alert::AlertMessage> process_reading(alert::AlertManager& manager, const SensorReading& reading,
                                           QScreen* screen);

// The hysteresis, run on every reading: a temperature that is present and
// strictly below its critical threshold - CRIT_HYSTERESIS stops its key's
// alarm and fades its critical toast. Returns the keys whose alarm loop was
// running and stopped now.
QStringList sync_crit_state(std::optional<double> cpu_t, std::optional<double> gpu_t, double cpu_crit,
                            double gpu_crit);

// Stops the "throttle" alarm when the GPU no longer throttles; true does
// nothing.
void sync_throttle_state(bool is_throttling);

// The alarm loop of one key: a repeating CRIT_LOOP_MS timer that plays the
// sound at ALARM_VOLUME, plus one play at once. Nothing when the key already
// loops.
void start_crit_loop(const QString& key);
// Stops the key's loop and fades its critical toast; true when a loop ran.
bool stop_crit_loop(const QString& key);
// A critical toast of `key` went away: its registry entry goes, unless a
// newer toast took the key's place already. Never touches the alarms.
void cleanup_crit_registry(const QString& key, const QObject* overlay);

// What is live now: the key's alarm timer and its critical toast, or null.
QTimer* crit_timer(const QString& key);
AlertOverlay* crit_overlay(const QString& key);

// Plays the alarm file once with the first player found on the search path
// that starts (pw-play, then paplay with "--volume=<volume x 65536>", then
// aplay), detached in a new session, never waited for. Returns the player
// started, or an empty text when none could start (silence).
QString play_wav(double volume);

// The folder holding SOUND_FILE: the "sounds" folder of the Pro data, or
// the one set_sound_dir() gave (an empty text returns to the default).
QString sound_path();
void set_sound_dir(const QString& dir);

}  // namespace alert_overlay

// One toast: a rounded dark card with a band in the severity's colour, the
// alert text, a close button and the subtitle "Zandrel Pro alert" (beside
// the text in a compact toast, which fills its whole rectangle), and a
// line naming the toasts that wait, when there are any.
class AlertOverlay : public QWidget {
    Q_OBJECT
public:
    explicit AlertOverlay(const alert::AlertMessage& message, bool compact = false);
    ~AlertOverlay() override;

    // Shows `message` on `screen` (the primary screen when null) and returns
    // the toast that shows it: for a CRIT message whose key already has a
    // live critical toast, that toast (no second one, no extra sound). The
    // new toast leads its severity's turn; a warning toast of the same key
    // goes (the new one says it now). The toast goes where place_toast()
    // puts it among what the screen shows (set_obstacles), the cards
    // waiting there and the toasts before it in turn order, and is placed
    // again when that changes.
    static AlertOverlay* show_alert(const alert::AlertMessage& message, QScreen* screen);

    // Every toast from its construction to its destruction.
    static const QSet<AlertOverlay*>& active() { return _active; }

    const QString& sensor() const { return _sensor; }
    bool compact() const { return _compact; }
    QScreen* target_screen() const { return _screen; }
    bool fading() const { return _fading; }
    alert::Severity severity() const { return _severity; }
    QString text() const;
    // Its place in the order of arrival (later toasts are higher).
    quint64 arrival() const { return _seq; }
    // The line naming the toasts that wait (empty: none).
    QString more() const;

    // A temperature toast takes the temperature now (°C); true when its
    // text changed.
    bool follow(double celsius);

    // Fades the window out, then closes (and so deletes) it. A toast that
    // fades already goes on as it was.
    void _fade_out();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _build_ui(const alert::AlertMessage& message);
    // The full or the compact form (a thinner band, the subtitle beside
    // the heading).
    void _set_form(bool compact);
    // Its size in a form at a width (the form stays set).
    QSize _size_for(bool compact, int width);
    // To its place on its screen, clear of `taken` (toasts placed before
    // it) too; `arriving`: it slides in from the right edge. Where no place
    // hides nothing, it goes to the last way's place only when `must`;
    // otherwise it stays where it is and false is returned.
    bool _place(bool arriving, const QList<QRect>& taken, bool must);
    void _set_more(const QString& line);

    friend void alert_overlay::place_again();
    // A click on the toast or its close button: this toast only; a
    // critical alarm keeps sounding until its sensor cools.
    void _dismiss();

    QColor _colour;
    bool _compact = false;
    QPointer<QScreen> _screen;
    QLabel* _heading = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _more = nullptr;
    QPushButton* _close = nullptr;
    QVBoxLayout* _root = nullptr;
    QHBoxLayout* _row = nullptr;
    alert::Severity _severity;
    QString _sensor;
    QPropertyAnimation* _slide_anim = nullptr;
    QPropertyAnimation* _fade_anim = nullptr;
    QTimer* _display_timer = nullptr;  // warnings only
    bool _fading = false;
    quint64 _seq = 0;  // order of arrival

    static QSet<AlertOverlay*> _active;

    friend class TestAlertOverlay;
};
