#pragma once
// The DDR5 module temperatures (dimm_temp.h), read on a thread of their own
// once a second while something shows them. Each read is several SMBus
// transactions per hub, and a hub that does not answer holds the bus until
// its time-out: the GUI thread never waits for them. Each result reaches the
// poller's owner through the queued `read` signal.
//
// The poller (on the owner's thread) owns its thread, a QThread child of the
// poller, so a window that joins the threads below it joins this one too;
// the poller's destructor stops and joins it within a bound and otherwise
// leaves it to end on its own (never destroyed while it runs). The reader is
// called on that thread only.
#include "zandrel_pro/dimm_temp.h"

#include <QObject>

#include <functional>
#include <vector>

class QThread;
class QTimer;

class DimmTempPoller : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<std::vector<hwinfo::DimmTemperature>()>;

    static constexpr int PERIOD_MS = 1000;
    static constexpr int JOIN_MS = 2000;

    explicit DimmTempPoller(Reader reader, QObject* parent = nullptr);
    ~DimmTempPoller() override;

    // On: a read at once, then one every PERIOD_MS; off: no more reads (a
    // read under way still reports).
    void set_active(bool on);
    bool active() const { return _active; }

signals:
    void read(const std::vector<hwinfo::DimmTemperature>& temps);

private:
    QThread* _thread = nullptr;
    QObject* _worker = nullptr;  // lives on _thread
    bool _active = false;
};

namespace dimm_temp_poller {

// What runs on the poller's thread: the timer and the reads.
class Worker : public QObject {
    Q_OBJECT
public:
    explicit Worker(DimmTempPoller::Reader reader) : _reader(std::move(reader)) {}
    void set_active(bool on);

signals:
    void read(const std::vector<hwinfo::DimmTemperature>& temps);

private:
    void _read();

    DimmTempPoller::Reader _reader;
    QTimer* _timer = nullptr;
};

}  // namespace dimm_temp_poller
