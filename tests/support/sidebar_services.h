#pragma once
// A made-up machine for the Pro settings sidebar: its services answer from
// the fields below and record what they were asked, so no test runs pkexec,
// reads the real fans or opens a browser. Tests change the fields between
// steps; the sidebar holds the services, which hold the machine.
#include "support/testenv.h"

#include "launcher/package_front.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "zandrel/app.h"
#include "zandrel/config.h"
#include "zandrel/first_run.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace fakesidebar {

struct Machine {
    std::vector<GpuCandidate> gpus;

    bool power_supported = true;
    bool power_enabled = false;
    bool power_setup_ok = true;  // what the privileged set-up gives
    bool power_granted = false;  // set up for the next login

    // The set-ups behind the two switches wait for `setup_gate`, and the
    // search for fan drivers for `search_gate` (when set), off the GUI
    // thread; one run on the GUI thread is listed in `on_gui_thread` and
    // does not wait.
    std::shared_ptr<QSemaphore> setup_gate;
    std::shared_ptr<QSemaphore> search_gate;
    QStringList on_gui_thread;

    bool fan_supported = true;
    bool fan_enabled = false;
    bool fan_setup_ok = true;
    std::vector<fan_sensor::FanReading> fans;
    std::optional<fan_sensor::CpuFanSelection> cpu_fan;
    // The fan reload waits for this (when set) and then finds `reload_fans`.
    std::shared_ptr<QSemaphore> reload_gate;
    std::vector<fan_sensor::FanReading> reload_fans;
    std::shared_ptr<std::atomic_bool> reload_returned = std::make_shared<std::atomic_bool>(false);

    QStringList interfaces;

    bool autostart_supported = false;
    bool autostart_enabled = false;
    bool autostart_ok = true;

    // Update check: the forced check waits for `check_gate` (when set) and
    // gives `next_check`; the cache holds what the last check left.
    std::shared_ptr<QSemaphore> check_gate;
    updater::UpdateInfo next_check;
    double next_checked_at = 1700000000.0;
    std::optional<std::pair<updater::UpdateInfo, double>> cache;

    QStringList calls;   // set-up and write calls, in order
    int lookups = 0;     // GPU detections, fan and interface listings
    QStringList opened;  // links handed to the browser
    std::mutex lock;     // the reload and check threads touch the fields above
};

inline pro_sidebar::Services services(const std::shared_ptr<Machine>& m)
{
    pro_sidebar::Services s;
    s.detect_gpus = [m] {
        ++m->lookups;
        return m->gpus;
    };
    s.apply_gpu = [m](Config& c, const GpuCandidate& g) {
        m->calls << QStringLiteral("apply_gpu ") + g.name;
        first_run::apply_gpu(c, g);  // writes the store as the real one does
    };
    // A slow step: waits at its gate off the GUI thread, then runs `step`
    // under the lock.
    const auto gated = [m](const char* name, std::shared_ptr<QSemaphore> Machine::*gate, std::function<bool()> step) {
        return [m, name, gate, step = std::move(step)] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                const std::lock_guard<std::mutex> hold(m->lock);
                m->on_gui_thread << QString::fromLatin1(name);
            } else if (const std::shared_ptr<QSemaphore> g = (*m).*gate) {
                g->acquire();
            }
            const std::lock_guard<std::mutex> hold(m->lock);
            return step();
        };
    };
    const auto setup = [gated](std::function<bool()> step) {
        return gated("set-up", &Machine::setup_gate, std::move(step));
    };
    const auto read = [m](bool Machine::*field) {
        return [m, field] {
            const std::lock_guard<std::mutex> hold(m->lock);
            return (*m).*field;
        };
    };
    s.cpu_power.supported = [m] { return m->power_supported; };
    s.cpu_power.enabled = read(&Machine::power_enabled);
    s.cpu_power.enable = setup([m] {
        m->calls << QStringLiteral("power enable");
        m->power_enabled = m->power_setup_ok;
        return m->power_setup_ok;
    });
    s.cpu_power.disable = setup([m] {
        m->calls << QStringLiteral("power disable");
        m->power_enabled = false;
        m->power_granted = false;
        return true;
    });
    s.cpu_power.granted = read(&Machine::power_granted);
    s.fan_sensor.supported = gated("fan driver search", &Machine::search_gate, [m] { return m->fan_supported; });
    s.fan_sensor.enabled = read(&Machine::fan_enabled);
    s.fan_sensor.enable = setup([m] {
        m->calls << QStringLiteral("fan enable");
        m->fan_enabled = true;  // the flag is written even when no fan shows
        return m->fan_setup_ok;
    });
    s.fan_sensor.disable = setup([m] {
        m->calls << QStringLiteral("fan disable");
        m->fan_enabled = false;
        return true;
    });
    s.fan_reload = [m] {
        if (m->reload_gate)
            m->reload_gate->acquire();
        {
            const std::lock_guard<std::mutex> hold(m->lock);
            m->fans = m->reload_fans;
        }
        m->reload_returned->store(true);
        return true;
    };
    s.list_fans = [m] {
        const std::lock_guard<std::mutex> hold(m->lock);
        ++m->lookups;
        return m->fans;
    };
    s.cpu_fan = [m] { return m->cpu_fan; };
    s.set_cpu_fan = [m](const QString& chip, const QString& label) {
        m->calls << QStringLiteral("cpu fan ") + chip + QLatin1Char('/') + label;
        m->cpu_fan = fan_sensor::CpuFanSelection{chip, label};
    };
    s.list_interfaces = [m] {
        ++m->lookups;
        return m->interfaces;
    };
    s.autostart.supported = [m] { return m->autostart_supported; };
    s.autostart.enabled = [m] { return m->autostart_enabled; };
    s.autostart.set_enabled = [m](bool on) {
        m->calls << QStringLiteral("autostart ") + (on ? QStringLiteral("on") : QStringLiteral("off"));
        if (m->autostart_ok)
            m->autostart_enabled = on;
        return m->autostart_ok;
    };
    s.updates.check_for_update = [m] {
        if (m->check_gate)
            m->check_gate->acquire();
        const std::lock_guard<std::mutex> hold(m->lock);
        m->cache = std::pair(m->next_check, m->next_checked_at);
        return m->next_check;
    };
    s.updates.read_cached_check = [m] {
        const std::lock_guard<std::mutex> hold(m->lock);
        return m->cache;
    };
    s.updates.open_url = [m](QWidget*, const QString& url) {
        m->opened << url;
        return true;
    };
    return s;
}

inline updater::UpdateInfo verdict(const QString& kind, const QString& latest = QString(),
                                   const QString& url = QString(), bool ok = true)
{
    updater::UpdateInfo i;
    i.kind = kind;
    i.latest = latest;
    i.url = url;
    i.ok = ok;
    return i;
}

// The Pro sidebar on its own, over the made-up machine.
inline std::unique_ptr<ProSidebar> build_sidebar(Config& cfg, const std::shared_ptr<Machine>& m)
{
    auto s = std::unique_ptr<ProSidebar>(
        registry::build<ProSidebar>(cfg, nullptr, nullptr, &ProPackageFront::instance(), services(m)));
    s->ensure_built();
    return s;
}

// The recorded Ryzen/Radeon desktop as the window tests meet it: its files,
// dmidecode answering from its recording, pkexec refused, the one-time
// notices answered, and settings past the first run that watch its card.
inline std::unique_ptr<Config> use_recorded_desktop()
{
    testenv::mark_notices_seen();
    const QString host = testenv::use_host("ryzen-radeon");
    testenv::fake_tool("dmidecode", "cat '" + host + "/dmidecode-memory.txt'");
    testenv::fake_tool("pkexec", "exit 126");
    auto cfg = std::make_unique<Config>();
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, ConfigValue>>{
             {"tray_warning_shown", true}, {"gpu_backend", "amdgpu"}, {"gpu_card", "card0"}, {"first_run_done", true}})
        cfg->set(QLatin1String(k), v);
    return cfg;
}

// The Pro window as the program builds it, with that sidebar in it and,
// unless told otherwise, the sidebar's tabs built.
inline std::unique_ptr<ProWindow> build_window(Config& cfg, const std::shared_ptr<Machine>& m,
                                               ProReaders readers = ProReaders{}, bool build_tabs = true)
{
    registry::settings_sidebar().install(
        [m](Config& c, SensorWorker* w, QWidget* p, ProFront* pro) -> SettingsSidebar* {
            return registry::build<ProSidebar>(c, w, p, pro, services(m));
        });
    registry::main_window().install(
        [readers](Config& c, const QIcon& i) -> Zandrel* { return registry::build<ProWindow>(c, i, readers); });
    app::PRO = true;
    app::PRO_FRONT = &ProPackageFront::instance();
    auto w = std::unique_ptr<ProWindow>(static_cast<ProWindow*>(registry::main_window().create(cfg, QIcon())));
    // Its tabs, as the sidebar's first opening builds them.
    if (auto* s = w->findChild<ProSidebar*>(); s && build_tabs)
        s->ensure_built();
    return w;
}

// Undoes what build_window installed, and the state a Pro window leaves
// behind (the value ink, the tray's availability), between tests.
inline void reset_program_state()
{
    tray::reset_available();
    registry::settings_sidebar().reset();
    registry::main_window().reset();
    app::PRO = false;
    app::PRO_FRONT = nullptr;
    gauge::VALUE_INK.reset();
}

}  // namespace fakesidebar
