/*
 * Runs each job on a QThread of its own and brings its result back through a Link shared with the
 * job. The Link's owner pointer is both the target and the permission to deliver: once stop()
 * clears it, _start() and post() do nothing. The thread list holds weak pointers, so deleted
 * threads turn null and are pruned.
 */
#include "zandrel/background.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <optional>
#include <vector>

namespace {

// Set once the process goes down (GUI thread only).
std::optional<QDeadlineTimer> teardown;

}  // namespace

struct BackgroundJobs::Threads {
    std::vector<QPointer<QThread>> list;

    void prune()
    {
        std::erase_if(list, [](const QPointer<QThread>& t) { return t.isNull(); });
    }
};

void BackgroundJobs::Link::post(std::function<void()> call)
{
    // Held across the queueing, so stop() cannot clear the owner between the test and the call.
    const std::lock_guard hold(lock);
    if (owner)
        QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
}

BackgroundJobs::BackgroundJobs(QObject* owner) : _link(std::make_shared<Link>()), _threads(std::make_unique<Threads>())
{
    _link->owner = owner;
}

BackgroundJobs::~BackgroundJobs()
{
    if (!_stopped)
        stop();
}

void BackgroundJobs::run(const QString& name, std::function<void()> work, std::function<void()> done)
{
    // The job holds the Link, not this object, which it may outlive.
    std::shared_ptr<Link> link = _link;
    _start(name, [link, work = std::move(work), done = std::move(done)] {
        work();
        if (done)
            link->post(done);
    });
}

void BackgroundJobs::_start(const QString& name, std::function<void()> body)
{
    {
        const std::lock_guard hold(_link->lock);
        if (!_link->owner)
            return;
    }
    QThread* thread = QThread::create(std::move(body));
    thread->setObjectName(name);
    // A thread nobody waits for any more deletes itself once it has ended.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    _threads->prune();
    _threads->list.emplace_back(thread);
    thread->start();
}

bool BackgroundJobs::stop(int bound_ms)
{
    {
        // Released before the wait: a finishing job needs this lock in post() and would otherwise
        // block until the bound ran out.
        const std::lock_guard hold(_link->lock);
        _link->owner = nullptr;
    }
    _stopped = true;
    QDeadlineTimer deadline(bound_ms);
    // The earlier deadline wins: with 500 ms of teardown left, stop(2000) waits at most 500.
    if (teardown && teardown->deadlineNSecs() < deadline.deadlineNSecs())
        deadline = *teardown;
    return wait(int(std::max<qint64>(0, deadline.remainingTime())));
}

void BackgroundJobs::begin_teardown(int bound_ms)
{
    teardown = QDeadlineTimer(bound_ms);
}

void BackgroundJobs::end_teardown()
{
    teardown.reset();
}

bool BackgroundJobs::wait(int bound_ms)
{
    // One deadline for all threads: if the first takes 1500 of 2000 ms, the second gets 500.
    const QDeadlineTimer deadline(bound_ms);
    bool all_done = true;
    for (QPointer<QThread>& thread : _threads->list) {
        if (!thread)
            continue;
        if (thread->wait(deadline))
            delete thread.data();  // ended: its pending deleteLater goes with it
        else
            all_done = false;
    }
    _threads->prune();
    return all_done;
}

int BackgroundJobs::running() const
{
    int n = 0;
    // An ended thread stays listed until its deleteLater runs, hence the isFinished() test.
    for (const QPointer<QThread>& thread : _threads->list)
        if (thread && !thread->isFinished())
            ++n;
    return n;
}
