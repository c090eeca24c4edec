#include "zandrel/animclock.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

AnimationClock::AnimationClock(QObject* parent)
    : QObject(parent), _now([] { return QDeadlineTimer::current().deadline(); })
{
    _timer = new QTimer(this);
    // A wait of several frames ends at its frame, not up to 5 % later as a
    // coarse timer's may: a frame that shows something is never late for it.
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setInterval(INTERVAL_MS);
    connect(_timer, &QTimer::timeout, this, &AnimationClock::wake);
}

void AnimationClock::set_time(std::function<qint64()> now_ms)
{
    _now = std::move(now_ms);
}

AnimationClock* AnimationClock::of(QWidget* widget)
{
    QWidget* top = widget->window();
    if (auto* clock = top->findChild<AnimationClock*>(QString(), Qt::FindDirectChildrenOnly))
        return clock;
    return new AnimationClock(top);
}

void AnimationClock::join(QObject* member, std::function<bool()> step, std::function<int()> silent,
                          std::function<bool()> pass)
{
    if (!pass)
        silent = {};  // a member that cannot pass a frame is stepped every frame
    // The members asleep take the frames they slept through before the new
    // one moves.
    catch_up();
    auto it = std::find_if(_members.begin(), _members.end(), [&](const Member& m) { return m.object == member; });
    if (it != _members.end()) {
        it->step = std::move(step);
        it->silent = std::move(silent);
        it->pass = std::move(pass);
    } else {
        _members.push_back({member, std::move(step), std::move(silent), std::move(pass)});
    }
    if (!_timer->isActive()) {
        _due = 1;
        _taken = 0;
        _timer->start(INTERVAL_MS);
        _since = _now();
    }
}

void AnimationClock::leave(QObject* member)
{
    for (auto& m : _members)
        if (m.object == member)
            m.object = nullptr;
    if (_in_frame)
        return;  // dropped at the end of the frame
    std::erase_if(_members, [](const Member& m) { return !m.object; });
    if (_members.empty())
        _timer->stop();
}

bool AnimationClock::has(const QObject* member) const
{
    return std::any_of(_members.begin(), _members.end(), [&](const Member& m) { return m.object == member; });
}

bool AnimationClock::running() const
{
    return _timer->isActive();
}

int AnimationClock::members() const
{
    return int(_members.size());
}

void AnimationClock::_step_all(bool pass)
{
    // A step may make another widget join: walk by index over a size fixed at
    // the start, and drop finished members afterwards.
    const size_t n = _members.size();
    _in_frame = true;
    for (size_t i = 0; i < n && i < _members.size(); ++i) {
        if (!_members[i].object)
            continue;
        auto step = pass && _members[i].pass ? _members[i].pass : _members[i].step;  // it may replace itself
        if (!step())
            _members[i].object = nullptr;
    }
    _in_frame = false;
    std::erase_if(_members, [](const Member& m) { return !m.object; });
}

void AnimationClock::_plan(qint64 shown_at)
{
    _taken = 0;
    if (_members.empty()) {
        _timer->stop();
        _due = 1;
        return;
    }
    // The frames every member will step through without showing anything
    // new; the clock wakes for the first one after them.
    int sleep = MAX_SLEEP;
    for (size_t i = 0; i < _members.size() && sleep > 0; ++i) {
        const Member& m = _members[i];
        sleep = m.object && m.silent ? std::min(sleep, m.silent()) : 0;
    }
    const int due = 1 + std::max(sleep, 0);
    // The frames keep their rhythm, counted from the time of the frame just
    // shown (from now when that is a frame or more ago). A wait of one frame
    // is the running timer's own.
    const qint64 now = _now();
    _since = now - shown_at >= INTERVAL_MS ? now : shown_at;
    if (due > 1 || _due > 1 || _timer->interval() != INTERVAL_MS || !_timer->isActive())
        _timer->start(int(std::clamp<qint64>(_since + qint64(due) * INTERVAL_MS - now, 0, qint64(due) * INTERVAL_MS)));
    _due = due;
}

void AnimationClock::frame()
{
    _step_all();
    _plan(_now());
}

void AnimationClock::wake()
{
    const qint64 shown_at = wakes_at();  // the time of the frame to show
    _waking = true;
    if (_due > 1) {
        // The frames whose time has come: a timer that fires early takes
        // the silent ones and sleeps on to the frame that shows something.
        const qint64 elapsed = _now() - _since;
        const int now_due = int(std::clamp<qint64>(elapsed / INTERVAL_MS, _taken, _due));
        const bool early = now_due < _due;
        for (; _taken < now_due - (early ? 0 : 1) && !_members.empty(); ++_taken)
            _step_all();
        if (early && !_members.empty()) {
            _waking = false;
            _timer->start(int(std::clamp<qint64>(wakes_at() - _now(), 1, qint64(_due) * INTERVAL_MS)));
            return;
        }
    }
    if (!_members.empty())
        _step_all();  // the frame to show
    _waking = false;
    _plan(shown_at);
}

void AnimationClock::catch_up()
{
    if (_due <= 1 || !_timer->isActive() || _waking)
        return;
    // The frames whose time has come, all silent, passed now; the wait
    // then ends at the next frame's time.
    const qint64 elapsed = _now() - _since;
    const int passed = int(std::clamp<qint64>(elapsed / INTERVAL_MS, _taken, _due - 1));
    for (; _taken < passed && !_members.empty(); ++_taken)
        _step_all(true);
    const qint64 next = _since + qint64(passed + 1) * INTERVAL_MS;
    _due = 1;
    _taken = 0;
    if (_members.empty()) {
        _timer->stop();
        return;
    }
    // The next frame at its time; the frame after it sets the timer again.
    const qint64 now = _now();
    _timer->start(int(std::clamp<qint64>(next - now, 0, INTERVAL_MS)));
    _since = next - INTERVAL_MS;  // the next frame ends a wait of one frame
}
