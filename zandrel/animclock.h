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

    // The clock of `widget`'s top-level window, created as a child of that
    // window on first use.
    static AnimationClock* of(QWidget* widget);

    // Steps `member` every frame until `step` returns false or `member` is
    // destroyed. Joining again replaces the step; the timer starts if idle.
    void join(QObject* member, std::function<bool()> step);
    void leave(QObject* member);
    bool has(const QObject* member) const;

    bool running() const;
    int members() const;

    // One frame: every member's step, then the timer stops when none is left.
    void frame();

private:
    explicit AnimationClock(QObject* parent);

    struct Member {
        QPointer<QObject> object;
        std::function<bool()> step;
    };
    std::vector<Member> _members;
    QTimer* _timer = nullptr;
    bool _in_frame = false;
};
