#pragma once
// One animation clock per top-level window: a single 16 ms timer that steps
// every animated widget of the window, so a frame is one timer wake-up and
// one repaint pass (Qt merges the widgets' update() calls). The timer runs
// only while some member has something to animate.
//
// A widget joins with a step function when it starts moving and is stepped
// once per frame until the step returns false (at rest) or the widget is
// destroyed. Steps may call update(QRect) on their widget; they must not
// delete other members.
//
// A member may also tell how many of its next steps will show nothing new
// (the last ticks of a glide move an arc by less than a pixel's worth and
// leave its number alone). When every member has such steps ahead, the
// clock sleeps through them and takes them all when it wakes for the frame
// that shows something: the same steps at the same frame times, without a
// wake-up for each frame that would paint nothing. A timer that fires early
// takes only the frames whose time has come and sleeps on to the frame that
// shows something. A member that is about to change what its steps do or
// show (a new value, a paint it did not ask for) first has the clock catch
// up: the frames slept through whose time has come are passed (moved
// through, as they showed nothing), and the clock wakes again for the next
// frame.
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QTimer;
class QWidget;

class AnimationClock : public QObject {
    Q_OBJECT
public:
    static constexpr int FPS = 60;
    static constexpr int INTERVAL_MS = 1000 / FPS;  // 16
    // The most frames the clock sleeps through.
    static constexpr int MAX_SLEEP = 30;

    // The clock of `widget`'s top-level window, created as a child of that
    // window on first use.
    static AnimationClock* of(QWidget* widget);

    // Steps `member` every frame until `step` returns false or `member` is
    // destroyed. Joining again replaces the step; the timer starts if idle.
    // `silent`, when given, tells how many of the member's next steps show
    // nothing new (0: the next one may), and `pass` takes one such step
    // without showing anything (returning false at rest); both or neither.
    void join(QObject* member, std::function<bool()> step, std::function<int()> silent = {},
              std::function<bool()> pass = {});
    void leave(QObject* member);
    bool has(const QObject* member) const;

    bool running() const;
    int members() const;

    // One frame: every member's step, then the timer stops when none is left.
    void frame();
    // What the timer does when it fires: the frames whose time has come
    // (the ones slept through and, at its time, the one to show), then the
    // next wait.
    void wake();
    // Passes now the frames slept through whose time has come; the next
    // frame is stepped at its time.
    void catch_up();
    // The frames the timer's current wait stands for (1 unless the clock
    // sleeps), and when it ends, in ms of the clock's time.
    int frames_due() const { return _due; }
    qint64 wakes_at() const { return _since + qint64(_due) * INTERVAL_MS; }
    // The clock's time in ms (for tests and benchmarks; the default is the
    // monotonic clock).
    void set_time(std::function<qint64()> now_ms);

private:
    explicit AnimationClock(QObject* parent);

    struct Member {
        QPointer<QObject> object;
        std::function<bool()> step;
        std::function<int()> silent;
        std::function<bool()> pass;
    };
    // One step of every member (or, with `pass`, one step that shows
    // nothing); finished members are dropped.
    void _step_all(bool pass = false);
    // Sets the timer for the next frame that may show something, after the
    // frame due at `shown_at`.
    void _plan(qint64 shown_at);

    std::vector<Member> _members;
    QTimer* _timer = nullptr;
    bool _in_frame = false;
    bool _waking = false;  // within wake()
    int _due = 1;         // frames the timer's current wait stands for
    int _taken = 0;       // of them, taken already (a timer that fired early)
    qint64 _since = 0;    // when that wait began
    std::function<qint64()> _now;
};
