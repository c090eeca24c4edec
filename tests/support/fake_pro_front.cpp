/*
 * Hands out panels and workers that keep a record for a test to read back. FakeProFront registers
 * the panel factories and creates workers that share its log. A sample given to a worker waits
 * under a lock until the worker's own thread emits it. A panel connected to that signal stores the
 * values and notes whether it was called on its own thread.
 */
#include "support/fake_pro_front.h"

#include <QThread>

namespace fakepro {

void FpsPanel::push(double current, double average, double low)
{
    // Once false it stays false, so one look at the end covers every earlier push and lost
    // connection.
    on_gui_thread = on_gui_thread && QThread::currentThread() == thread();
    samples.push_back({current, average, low});
}

void FpsPanel::on_connection_lost()
{
    on_gui_thread = on_gui_thread && QThread::currentThread() == thread();
    ++lost;
}

FpsWorker::FpsWorker(QObject* parent, std::shared_ptr<Log> log) : FpsWorkerBase(parent), _log(std::move(log))
{
}

FpsWorker::~FpsWorker()
{
    if (isRunning()) {
        _log->events << QStringLiteral("destroyed while running");
        requestInterruption();
        // run() uses the lock and the pending sample, so it must have returned before the members
        // are destroyed.
        wait();
    }
    _log->events << QStringLiteral("destroyed");
}

void FpsWorker::request_stop()
{
    // Only asks: run() sees the request at its next pass, and "stopped" is logged without waiting
    // for that.
    requestInterruption();
    _log->events << QStringLiteral("stopped");
}

void FpsWorker::emit_from_thread(double current, double average, double low)
{
    const std::lock_guard g(_lock);
    // There is room for one sample: a second call before the worker's next look replaces the
    // first.
    _pending = std::array<double, 3>{current, average, low};
}

void FpsWorker::run()
{
    while (!isInterruptionRequested()) {
        std::optional<std::array<double, 3>> sample;
        {
            const std::lock_guard g(_lock);
            // Leaves the slot empty, so a sample goes out once, and the lock is released before
            // the signals are emitted.
            sample.swap(_pending);
        }
        if (sample) {
            emit fps_updated((*sample)[0], (*sample)[1], (*sample)[2]);
            emit connection_lost();
        }
        msleep(2);
    }
}

FakeProFront::FakeProFront(const QString& missing)
{
    const std::pair<QString, PanelFactory> panels[] = {
        {QStringLiteral("SessionPanel"), [] { return new SessionPanel(); }},
        {QStringLiteral("HistoryPanel"), [] { return new HistoryPanel(); }},
        {QStringLiteral("HealthPanel"), [] { return new HealthPanel(); }},
        {QStringLiteral("FpsPanel"), [] { return new FpsPanel(); }},
    };
    for (const auto& [name, factory] : panels)
        if (name != missing)
            set_panel_factory(name, factory);
}

FpsWorkerBase* FakeProFront::create_fps_worker(QObject* parent)
{
    auto* w = new FpsWorker(parent, log);
    last_worker = w;
    log->events << QStringLiteral("worker created");
    return w;
}

}  // namespace fakepro
