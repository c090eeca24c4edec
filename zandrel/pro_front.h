#pragma once
// The core's side of the Pro package: what the settings panel's Pro page
// obtains from the Pro package at run time. The core includes no Pro code;
// the Pro entry hands a ProFront to the core through app::PRO_FRONT, and
// without one (PRO false) the core builds and runs on its own.
//
// The Pro page wires what it obtains by the types below, from which the Pro
// classes derive: the FPS worker, and the Sessions, History and FPS panels
// (the Health panel needs nothing of the page).
#include <QString>
#include <QStringList>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>

#include <functional>
#include <map>

class QWidget;

// The FPS capture worker as the core knows it: a thread that follows the
// game's frame-rate log and reports every sample. The Pro FpsWorker derives
// from it. Whoever owns one stops it before destroying it, and lets it go
// (never destroys it) while it still runs.
class FpsWorkerBase : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // How long stop() waits by default.
    static constexpr int STOP_WAIT_MS = 2000;

    // Asks the thread to end and wakes it; returns at once. An owner with
    // several threads asks each first and then waits once for all.
    virtual void request_stop() = 0;
    // request_stop(), then waits for the thread up to `bound_ms`; true when
    // it has ended.
    bool stop(int bound_ms = STOP_WAIT_MS)
    {
        request_stop();
        return wait(QDeadlineTimer(bound_ms));
    }

signals:
    void fps_updated(double current, double average, double low);
    void connection_lost();
    // What keeps the logs from coming (the log folder is gone and cannot
    // be made again), or an empty text once nothing does.
    void log_dir_problem(const QString& problem);
};

// The Sessions panel as the Pro page knows it.
class SessionPanelBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // One reading: CPU °C, GPU °C, CPU load %, RAM %, VRAM %.
    virtual void push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram) = 0;

signals:
    // A session was stored (the Pro panel says which in a signal of its own).
    void session_stored();
    // The user asked to see the stored sessions.
    void history_requested();
};

// The History panel as the Pro page knows it.
class HistoryPanelBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Reloads the stored sessions.
    virtual void refresh() = 0;
};

// The FPS panel as the Pro page knows it: the FPS worker's two signals go to
// it.
class FpsPanelBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void push(double current, double average, double low) = 0;
    virtual void on_connection_lost() = 0;
    // The worker's log_dir_problem.
    virtual void on_log_dir_problem(const QString& problem) { Q_UNUSED(problem); }
};

class ProFront {
public:
    // Builds one panel; panels take no arguments.
    using PanelFactory = std::function<QWidget*()>;

    // What the panel lookup answers: the panel's factory, or none and the
    // error text.
    struct PanelClass {
        PanelFactory construct;
        QString error;
        explicit operator bool() const { return static_cast<bool>(construct); }
    };

    // The panel names the lookup knows, in the order of the Pro page's tabs:
    // SessionPanel, HistoryPanel, HealthPanel, FpsPanel.
    static const QStringList& panel_names();

    ProFront() = default;
    virtual ~ProFront();
    ProFront(const ProFront&) = delete;
    ProFront& operator=(const ProFront&) = delete;

    // The panel class called `name`. Any name the package does not offer
    // gives none, with "module zandrel_pro has no attribute 'name'".
    PanelClass panel_class(const QString& name) const;

    // A new FPS worker on its default log directory, a child of `parent`,
    // not yet started.
    virtual FpsWorkerBase* create_fps_worker(QObject* parent) = 0;

protected:
    // Fills the lookup. A name outside panel_names() is refused (false).
    bool set_panel_factory(const QString& name, PanelFactory factory);

private:
    std::map<QString, PanelFactory> _factories;
};

namespace app {

// True when the Pro package is part of the program. The Pro entry sets it
// before calling app::main(); the core builds and runs with it false.
extern bool PRO;
// The Pro package's front that the settings panel receives, set by the Pro
// entry with PRO; none in the core alone.
extern ProFront* PRO_FRONT;

}  // namespace app
