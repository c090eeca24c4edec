#include "zandrel/animclock.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>

AnimationClock::AnimationClock(QObject* parent) : QObject(parent)
{
    _timer = new QTimer(this);
    _timer->setInterval(INTERVAL_MS);
    connect(_timer, &QTimer::timeout, this, &AnimationClock::frame);
}

AnimationClock* AnimationClock::of(QWidget* widget)
{
    QWidget* top = widget->window();
    if (auto* clock = top->findChild<AnimationClock*>(QString(), Qt::FindDirectChildrenOnly))
        return clock;
    return new AnimationClock(top);
}

void AnimationClock::join(QObject* member, std::function<bool()> step)
{
    auto it = std::find_if(_members.begin(), _members.end(), [&](const Member& m) { return m.object == member; });
    if (it != _members.end())
        it->step = std::move(step);
    else
        _members.push_back({member, std::move(step)});
    if (!_timer->isActive())
        _timer->start();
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

void AnimationClock::frame()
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
    if (_members.empty())
        _timer->stop();
}
