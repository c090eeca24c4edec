#pragma once
// One-shot background jobs: a function run off the GUI thread whose result
// comes back, by value, to a function run on the owner's thread, and only
// while the owner lives.
//
// The owner keeps a BackgroundJobs as a member (declared after whatever the
// delivering functions use, so it goes first) and starts jobs through it:
//
//     _jobs.run<QStringList>("zandrel-gpu-list", [] { return list_gpus(); },
//                            [this](QStringList gpus) { _show(gpus); });
//
// Each job runs on a thread of its own and holds only what it was given.
// Its result is posted to the owner's thread with the owner as the context
// of the queued call, under a lock that stop() takes to cut the link: once
// stop() has returned nothing more is delivered, and a result posted just
// before is dropped by Qt with the owner. stop() (also run by the
// destructor) then waits for the running jobs within a bound; a job still
// running after it (a tool stuck past its time-out, a polkit prompt) ends on
// its own, delivers nothing and deletes its thread. A running thread is
// never destroyed.
#include <QObject>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QThread;

class BackgroundJobs {
public:
    // How long teardown waits for running jobs by default.
    static constexpr int DEFAULT_JOIN_MS = 2000;

    explicit BackgroundJobs(QObject* owner);
    // stop(DEFAULT_JOIN_MS) unless stop() ran already.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `work` on a thread named `name`; its result goes to `deliver` on
    // the owner's thread while the owner lives. Nothing is started after
    // stop().
    template <class R>
    void run(const QString& name, std::function<R()> work, std::function<void(R)> deliver)
    {
        std::shared_ptr<Link> link = _link;
        _start(name, [link, work = std::move(work), deliver = std::move(deliver)] {
            R result = work();
            if (deliver)
                link->post([deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
        });
    }
    // The same without a result; `done`, when given, runs on the owner's
    // thread once `work` has returned.
    void run(const QString& name, std::function<void()> work, std::function<void()> done = {});

    // Cuts the link to the owner, then waits up to `bound_ms` for the jobs
    // still running. True when none is left. Safe to call more than once.
    bool stop(int bound_ms = DEFAULT_JOIN_MS);
    // Waits up to `bound_ms` for the running jobs without cutting the link
    // (results wait in the owner's event queue). True when none is left.
    bool wait(int bound_ms);
    // Jobs whose thread has not ended yet.
    int running() const;

    // The process is going down: from now on every stop() waits at most
    // until `bound_ms` from now, so that a window whose several parts each
    // own jobs waits once for all of them, not once per part.
    static void begin_teardown(int bound_ms = DEFAULT_JOIN_MS);
    // Forgets begin_teardown() (tests).
    static void end_teardown();

private:
    // What a job shares with the owner: the owner while results may go to
    // it, and the job threads still alive.
    struct Link {
        mutable std::mutex lock;
        QObject* owner = nullptr;
        void post(std::function<void()> call);
    };
    void _start(const QString& name, std::function<void()> body);

    std::shared_ptr<Link> _link;
    bool _stopped = false;
    // The threads started and not yet deleted (GUI thread only).
    struct Threads;
    std::unique_ptr<Threads> _threads;
};
