#pragma once
// A stand-in for the Pro package front: four small panels of the types the
// settings panel's Pro page wires, and an FPS worker that emits on request
// from its own thread. It records what was done to it.
#include "zandrel/pro_front.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fakepro {

// What happened to the parts a FakeProFront handed out, in order.
struct Log {
    QStringList events;
};

class SessionPanel : public SessionPanelBase {
    Q_OBJECT
public:
    std::vector<std::vector<double>> readings;
    void push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram) override
    {
        readings.push_back({cpu_t, gpu_t, cpu_u, mem, gpu_vram});
    }
};

class HistoryPanel : public HistoryPanelBase {
    Q_OBJECT
public:
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

class HealthPanel : public QWidget {
    Q_OBJECT
};

class FpsPanel : public FpsPanelBase {
    Q_OBJECT
public:
    std::vector<std::vector<double>> samples;
    int lost = 0;
    bool on_gui_thread = true;
    void push(double current, double average, double low) override;
    void on_connection_lost() override;
};

class FpsWorker : public FpsWorkerBase {
    Q_OBJECT
public:
    FpsWorker(QObject* parent, std::shared_ptr<Log> log);
    // Notes a destruction while the thread still runs (its owner forgot to
    // stop it), then ends it so the test process survives.
    ~FpsWorker() override;
    void request_stop() override;
    // Emits one sample, then a lost connection, from the worker's thread.
    void emit_from_thread(double current, double average, double low);

protected:
    void run() override;

private:
    std::shared_ptr<Log> _log;
    std::mutex _lock;
    std::optional<std::array<double, 3>> _pending;
};

class FakeProFront : public ProFront {
public:
    // `missing`: a panel name the front does not offer.
    explicit FakeProFront(const QString& missing = QString());
    FpsWorkerBase* create_fps_worker(QObject* parent) override;

    std::shared_ptr<Log> log = std::make_shared<Log>();
    QPointer<FpsWorker> last_worker;
};

}  // namespace fakepro
