#include "zandrel/animclock.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

AnimationClock::AnimationClock(QObject* parent)
    : QObject(parent), _now([] { return QDeadlineTimer::current().deadline(); })
{
    _timer = new QTimer(this);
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

void AnimationClock::join(QObject* member, std::function<bool()> step, std::function<int()> silent)
{
    // The members asleep take the frames they slept through before the new
    // one moves.
    catch_up();
    auto it = std::find_if(_members.begin(), _members.end(), [&](const Member& m) { return m.object == member; });
    if (it != _members.end()) {
        it->step = std::move(step);
        it->silent = std::move(silent);
    } else {
        _members.push_back({member, std::move(step), std::move(silent)});
    }
    if (!_timer->isActive()) {
        _due = 1;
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

void AnimationClock::_step_all()
{
    // A step may make another widget join: walk by index over a size fixed at
    // the start, and drop finished members afterwards.
    const size_t n = _members.size();
    _in_frame = true;
    for (size_t i = 0; i < n && i < _members.size(); ++i) {
        if (!_members[i].object)
            continue;
        auto step = _members[i].step;  // the step may replace itself
        if (!step())
            _members[i].object = nullptr;
    }
    _in_frame = false;
    std::erase_if(_members, [](const Member& m) { return !m.object; });
}

void AnimationClock::_plan()
{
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
    _due = 1 + std::max(sleep, 0);
    if (_timer->interval() != _due * INTERVAL_MS || !_timer->isActive())
        _timer->start(_due * INTERVAL_MS);
    _since = _now();
}

void AnimationClock::frame()
{
    _step_all();
    _plan();
}

void AnimationClock::wake()
{
    // A timer that fires a little early or late takes the frames whose time
    // is nearest; the rest of a sleep goes on.
    int frames = _due;
    if (_due > 1)
        frames = int(std::clamp<qint64>((_now() - _since + INTERVAL_MS / 2) / INTERVAL_MS, 1, _due));
    _waking = true;
    for (int i = 0; i < frames && !_members.empty(); ++i)
        _step_all();
    _waking = false;
    if (frames < _due && !_members.empty()) {
        _due -= frames;
        _timer->start(_due * INTERVAL_MS);
        _since = _now();
        return;
    }
    _plan();
}

void AnimationClock::catch_up()
{
    if (_due <= 1 || !_timer->isActive() || _waking)
        return;
    // The frames whose time has come, all silent: taken now, and the rest of
    // the wait only to the next frame's time.
    const qint64 elapsed = _now() - _since;
    const int passed = int(std::min<qint64>(_due - 1, elapsed / INTERVAL_MS));
    for (int i = 0; i < passed && !_members.empty(); ++i)
        _step_all();
    _due = 1;
    if (_members.empty()) {
        _timer->stop();
        return;
    }
    // The next frame at its time; the frame after it sets the timer again.
    const qint64 next = qint64(passed + 1) * INTERVAL_MS - elapsed;
    _timer->start(int(std::clamp<qint64>(next, 0, INTERVAL_MS)));
    _since = _now() + next - INTERVAL_MS;  // the next frame ends a wait of one frame
}
