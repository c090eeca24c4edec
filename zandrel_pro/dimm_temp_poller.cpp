#include "zandrel_pro/dimm_temp_poller.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <utility>

DimmTempPoller::DimmTempPoller(Reader reader, QObject* parent) : QObject(parent)
{
    _thread = new QThread(this);
    _thread->setObjectName(QStringLiteral("zandrel-dimm-temps"));
    auto* worker = new dimm_temp_poller::Worker(std::move(reader));
    worker->moveToThread(_thread);
    _worker = worker;
    // Goes with its thread, on that thread.
    connect(_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &dimm_temp_poller::Worker::read, this, &DimmTempPoller::read, Qt::QueuedConnection);
    _thread->start();
}

DimmTempPoller::~DimmTempPoller()
{
    _thread->quit();
    // One its window let go at the window's end (stuck in a read then) has
    // had its wait: it is not waited for again.
    if (_thread->parent() == this && _thread->wait(QDeadlineTimer(JOIN_MS)))
        return;  // ended: it goes with the poller, its parent
    if (_thread->isFinished()) {
        delete _thread;  // let go, and ended since
        return;
    }
    // Still stuck: left to end on its own, never destroyed while it runs,
    // and deleted once it has ended, also when it ended between the look
    // above and this connection.
    _thread->setParent(nullptr);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    if (_thread->isFinished())
        _thread->deleteLater();
}

void DimmTempPoller::set_active(bool on)
{
    // A thread its window has already ended (the window joins the threads
    // below it as it goes) takes no more calls.
    if (on == _active || !_thread->isRunning())
        return;
    _active = on;
    auto* worker = static_cast<dimm_temp_poller::Worker*>(_worker);
    QMetaObject::invokeMethod(worker, [worker, on] { worker->set_active(on); }, Qt::QueuedConnection);
}

namespace dimm_temp_poller {

void Worker::set_active(bool on)
{
    if (!_timer) {
        _timer = new QTimer(this);
        _timer->setInterval(DimmTempPoller::PERIOD_MS);
        connect(_timer, &QTimer::timeout, this, &Worker::_read);
    }
    if (!on) {
        _timer->stop();
        return;
    }
    _timer->start();
    _read();
}

void Worker::_read()
{
    emit read(_reader ? _reader() : std::vector<hwinfo::DimmTemperature>());
}

}  // namespace dimm_temp_poller
