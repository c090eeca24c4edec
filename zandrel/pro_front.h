#pragma once
// The core's side of the Pro package: what the settings panel's Pro page
// obtains from the Pro package at run time. The core includes no Pro code;
// the Pro entry hands a ProFront to the core through app::PRO_FRONT, and
// without one (PRO false) the core builds and runs on its own.
//
// The Pro page wires the panels it obtains by these members, which the Pro
// panel classes declare as Qt signals and slots:
//   SessionPanel  signals session_stopped(<record>) and history_requested(),
//                 slot push(double cpu_t, double gpu_t, double cpu_u,
//                           double mem, double gpu_vram)
//   HistoryPanel  slot refresh()
//   FpsPanel      slots push(double current, double average, double low)
//                 and on_connection_lost()
//   HealthPanel   nothing
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <map>

class QWidget;

// The FPS capture worker as the core knows it: a thread that follows the
// game's frame-rate log and reports every sample. The Pro FpsWorker derives
// from it. Whoever owns one calls stop() before destroying it.
class FpsWorkerBase : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // Asks the thread to end and waits for it.
    virtual void stop() = 0;

signals:
    void fps_updated(double current, double average, double low);
    void connection_lost();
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
