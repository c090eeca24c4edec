#pragma once
// The FPS tab: which GPU MangoHud reports on (a drop-down, only on machines
// with two GPUs or more) and the switch that installs or removes automatic
// frame-rate capture. While capture is on and no frame rate has arrived for
// 20 s, a hint says why that may be (an anti-cheat service, a game started
// before capture was on).
//
// Built in two stages: the Pro page constructs it bare (title and divider)
// and wires the FPS worker to it; attach_config later adds the controls.
// The GPU list, which runs vulkaninfo and lspci, is gathered off the GUI
// thread, and only once the tab is first shown or capture is switched on;
// the GPU row appears when the list is in. Switching capture on or off and
// following a new GPU choice run the set-up off the GUI thread too (it
// unpacks MangoHud and asks flatpak), the switch off limits meanwhile. GUI
// thread only.
#include "zandrel/background.h"
#include "zandrel/pro_front.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/gpu.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/session.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Config;
class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;
class QVBoxLayout;

class FpsPanel : public FpsPanelBase {
    Q_OBJECT
public:
    // A capture that has delivered nothing for this long gets its hint.
    static constexpr double DIAGNOSIS_TIMEOUT_S = 20.0;

    // Everything the panel reaches outside itself. An empty member means
    // the real one: detect_gpus, what the program's MangoHud package
    // offers, the automatic capture setup (detect_gpus and the set-up's
    // three calls off the GUI thread, one call at a time), the confirmation
    // box, a warning box, the scan of the running processes and the
    // monotonic clock.
    struct Hooks {
        std::function<std::vector<Gpu>()> list_gpus;
        std::function<mangohud_setup::PackageState()> package;
        std::function<AutoFpsStatus()> status;
        std::function<AutoFpsInstallResult(const QString& pci)> install;
        std::function<void()> uninstall;
        std::function<bool(QWidget* parent)> confirm;
        std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
        std::function<std::optional<QString>()> scan_anticheat;
        timebase::Clock clock;
    };

    explicit FpsPanel(QWidget* parent = nullptr);
    ~FpsPanel() override;

    // Replaces the hooks; call before attach_config.
    void set_hooks(Hooks hooks);

    // Adds the GPU picker and the capture switch, once. Nothing happens
    // without a configuration (it is only the signal that settings exist).
    void attach_config(Config* config);

    // The warning shown when switching capture on fails: what failed, then
    // a line saying why.
    static QString install_failure_text(const AutoFpsInstallResult& result);

    // The FPS worker's fps_updated.
    void push(double fps, double avg_fps, double fps_1pct_low) override;
    // The FPS worker's connection_lost; nothing to do here.
    void on_connection_lost() override;
    // The FPS worker's log_dir_problem: while capture is on, the status
    // says what keeps the logs from coming instead of "Active".
    void on_log_dir_problem(const QString& problem) override;
    // A frame-rate sample arrived: no hint is due for this capture.
    void note_fps_received();
    // A frame-rate drop that the session tracker recorded; not shown here.
    void show_correlation(const FpsDropEvent& event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Starts the GPU list once.
    void _start_gpu_listing();
    // Runs a set-up step of the capture switch off the GUI thread; the
    // switch takes no click until `verdict` has its result.
    template <class R>
    void _run_capture_step(const QString& name, std::function<R()> step, std::function<void(R)> verdict);
    void _build_gpu_selector(const std::vector<Gpu>& gpus);
    void _build_auto_toggle();
    QString _selected_pci() const;
    void _on_gpu_changed(int index);
    void _reconfigure_auto();
    void _on_auto_toggled(bool checked);
    bool _confirm_mangohud();
    void _set_auto_status(const AutoFpsStatus& status);
    void _start_diagnosis_timer();
    void _stop_diagnosis_timer();
    void _check_missing_fps_diagnosis();
    void _hide_hint();

    Hooks _hooks;
    bool _built = false;
    bool _gpus_listing = false;  // started (it runs once)
    // What the package offers, looked at as the switch is built: without a
    // MangoHud that logs live the switch is off and says why, unless
    // capture is on already (an earlier build switched it on).
    mangohud_setup::PackageState _package = mangohud_setup::PackageState::Ships;
    bool _gpus_listed = false;
    bool _capture_busy = false;         // a set-up step runs
    bool _reconfigure_pending = false;  // a GPU change came meanwhile
    // The address capture was last installed with by this panel, when it
    // is on through this panel's doing.
    std::optional<QString> _installed_pci;
    std::optional<double> _capture_started_at;  // monotonic seconds
    bool _data_received = false;
    QTimer* _diagnosis_timer = nullptr;
    QString _log_dir_problem;
    std::optional<AutoFpsStatus> _shown_status;  // what the status line was last made from

    QVBoxLayout* _layout = nullptr;
    QComboBox* _gpu_combo = nullptr;
    QCheckBox* _auto_toggle = nullptr;
    QLabel* _status_label = nullptr;
    QLabel* _hint_label = nullptr;

    BackgroundJobs _jobs{this};  // last: goes first

    friend class TestFpsPanel;
};
