#include "zandrel_pro/ui/fps_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/list_box.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/unsaved_note.h"
#include "zandrel_pro/anticheat.h"
#include "zandrel_pro/fps.h"
#include "zandrel_pro/ui/save_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ZANDREL_LOG_CATEGORY(lc_fps_panel, "zandrel.pro.fps_panel")

namespace {

const char* const PANEL_STYLE =
    "QWidget { background: #1a1630; color: #ccc; font-family: Inter; font-size: 12px; }"
    "QLabel#fpsTitle { color: #9080ff; font-weight: bold; font-size: 13px; }"
    "QFrame#fpsDivider { background: #2a2445; }"
    "QLabel#fpsGpuLabel { color: #9090b0; font-size: 11px; }"
    "QComboBox { color: #ddd; background: #13102a; border: 1px solid #332e55; border-radius: 4px; padding: 5px; }"
    "QCheckBox { color: #ddd; font-size: 12px; }"
    "QLabel#fpsStatus { color: #999; font-size: 11px; font-style: italic; }"
    "QLabel#fpsHint { color: #f5a623; font-size: 11px; font-style: italic; }";

const char* const STATUS_ON =
    "Active: launch a game (restart Steam once to apply). FPS appears in the bottom status bar.";
const char* const STATUS_EXISTING = "  Your existing MangoHud is untouched.";
const char* const STATUS_OFF = "Off: turn on to read FPS automatically from your games.";
// While the set-up or its removal runs.
const char* const STATUS_BUSY = "Please wait…";
// Off, and it cannot be switched on: said before anything is offered.
const char* const STATUS_NO_PACKAGE = "Unavailable: this build of Zandrel ships no MangoHud package.";
const char* const STATUS_TOO_OLD =
    "Unavailable: the MangoHud package of this build is older than 0.7; it writes a game's log only when logging "
    "stops.";

const char* const WARN_TITLE = "FPS capture";
const char* const WARN_MANGOHUD =
    "MangoHud is unavailable, so automatic FPS capture could not be enabled. The rest of Zandrel works normally.";
// The same sentence for the failures that have nothing to do with MangoHud.
const char* const WARN_OTHER = "Automatic FPS capture could not be enabled. The rest of Zandrel works normally.";

QFrame* divider(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("fpsDivider"));
    f->setFixedHeight(1);
    return f;
}

QLabel* wrapped_label(const char* object_name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(object_name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// " MangoHud 0.7 or newer is needed."
QString needed_line()
{
    return QStringLiteral(" MangoHud ") + numtext::integer(mangohud_setup::MIN_MAJOR) + QLatin1Char('.')
        + numtext::integer(mangohud_setup::MIN_MINOR) + QStringLiteral(" or newer is needed.");
}

// Why an install failed, in one readable line.
QString reason_line(const AutoFpsInstallResult& r)
{
    namespace un = mangohud_setup::unavailable;
    QString line;
    if (r.reason == QLatin1String("mangohud-unavailable")) {
        if (r.detail == QLatin1String(un::NO_PACKAGE))
            line = QStringLiteral("This build of Zandrel ships no MangoHud that reports frame rates while a game runs.");
        else if (r.detail == QLatin1String(un::TOO_OLD))
            line = QStringLiteral("The MangoHud that ships with this build is too old to report frame rates while a "
                                  "game runs.");
        else if (r.detail == QLatin1String(un::BAD_PACKAGE))
            line = QStringLiteral("The MangoHud package that ships with Zandrel could not be unpacked.");
        else if (r.detail == QLatin1String(un::NO_LAYER_ENTRY))
            line = QStringLiteral("The MangoHud library that ships with Zandrel cannot be loaded as a Vulkan layer.");
        else
            line = QStringLiteral("MangoHud could not be prepared.");
    } else if (r.reason == QLatin1String("fps-log-dir-unsafe")) {
        line = QStringLiteral("The folder for FPS logs, ") + fps::fps_log_dir()
            + QStringLiteral(", cannot be trusted: it must be a folder of your own inside XDG_RUNTIME_DIR, not a link.");
    } else if (r.reason == QLatin1String("config-path-unsafe")) {
        line = QStringLiteral("The path of the MangoHud settings file cannot be put safely into Steam's launch "
                              "command: ")
            + r.detail;
    } else if (r.reason == QLatin1String("write-failed")) {
        line = QStringLiteral("A file could not be written, so nothing was switched on: ") + r.detail;
    } else {
        line = QStringLiteral("Reason: ") + r.reason;
        if (!r.detail.isEmpty())
            line += QStringLiteral(" (") + r.detail + QLatin1Char(')');
    }
    if (mangohud_setup::needs_newer_mangohud(r))
        line += needed_line();
    return line;
}

}  // namespace

FpsPanel::FpsPanel(QWidget* parent) : FpsPanelBase(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(PANEL_STYLE));

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(20, 20, 20, 20);
    _layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("FPS Monitor"), this);
    title->setObjectName(QStringLiteral("fpsTitle"));
    _layout->addWidget(title);
    _layout->addWidget(divider(this));
    // While the GPU chosen here cannot be saved (under the GPU row).
    auto* unsaved = new UnsavedNote({QString::fromLatin1(unsaved::FPS_GPU_CHOICE)}, this, UnsavedNote::named);
    unsaved->setObjectName(QStringLiteral("fpsUnsaved"));
    _layout->addWidget(unsaved);
    _layout->addStretch();

    set_hooks({});
}

// A listing still running after the jobs' bound ends on its own and
// reaches nothing here.
FpsPanel::~FpsPanel() = default;

void FpsPanel::set_hooks(Hooks hooks)
{
    if (!hooks.list_gpus)
        hooks.list_gpus = [] { return gpu::detect_gpus(); };
    if (!hooks.package)
        hooks.package = [] { return mangohud_setup::package_state(); };
    if (!hooks.status)
        hooks.status = [] { return mangohud_setup::auto_fps_status(); };
    if (!hooks.install)
        hooks.install = [](const QString& pci) { return mangohud_setup::install_auto_fps(pci); };
    if (!hooks.uninstall)
        hooks.uninstall = [] { mangohud_setup::uninstall_auto_fps(); };
    if (!hooks.confirm)
        hooks.confirm = [this](QWidget*) { return _confirm_mangohud(); };
    if (!hooks.warn)
        hooks.warn = [](QWidget* parent, const QString& title, const QString& text) {
            save_dialog::warn(parent, title, text);
        };
    if (!hooks.scan_anticheat)
        hooks.scan_anticheat = [] { return anticheat::detect_running_anticheat(); };
    if (!hooks.clock)
        hooks.clock = timebase::monotonic_seconds;
    _hooks = std::move(hooks);
}

void FpsPanel::attach_config(Config* config)
{
    if (_built || !config)
        return;
    _built = true;
    _build_auto_toggle();
    // The GPU list waits for the tab to show, or for capture to be
    // switched on, whichever comes first.
    if (isVisible())
        _start_gpu_listing();
}

void FpsPanel::showEvent(QShowEvent* event)
{
    FpsPanelBase::showEvent(event);
    if (_built)
        _start_gpu_listing();
}

QString FpsPanel::install_failure_text(const AutoFpsInstallResult& result)
{
    const bool mangohud = result.reason == QLatin1String("mangohud-unavailable");
    return QString::fromLatin1(mangohud ? WARN_MANGOHUD : WARN_OTHER) + QStringLiteral("\n\n") + reason_line(result);
}

void FpsPanel::push(double, double, double)
{
    note_fps_received();
}

void FpsPanel::on_connection_lost() {}

void FpsPanel::on_log_dir_problem(const QString& problem)
{
    if (problem == _log_dir_problem)
        return;
    _log_dir_problem = problem;
    // The status line, if there is one yet, says it at once.
    if (_shown_status && !_capture_busy)
        _set_auto_status(*_shown_status);
}

void FpsPanel::note_fps_received()
{
    _data_received = true;
    if (_diagnosis_timer)
        _diagnosis_timer->stop();
    _hide_hint();
}

void FpsPanel::show_correlation(const FpsDropEvent&) {}

// ---- GPU picker -------------------------------------------------------------

void FpsPanel::_start_gpu_listing()
{
    if (_gpus_listing)
        return;
    _gpus_listing = true;
    // vulkaninfo and lspci may take up to their time-outs (and a tool stuck
    // in a driver call even longer): the list is made off the GUI thread,
    // once, and handed back only while the panel lives.
    _jobs.run<std::vector<Gpu>>(QStringLiteral("zandrel-gpu-list"), _hooks.list_gpus,
                                [this](std::vector<Gpu> gpus) { _build_gpu_selector(gpus); });
}

void FpsPanel::_build_gpu_selector(const std::vector<Gpu>& gpus)
{
    _gpus_listed = true;
    if (gpus.size() < 2)
        return;
    const FpsConfig stored = FpsConfig::load();

    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("GPU"), this);
    label->setObjectName(QStringLiteral("fpsGpuLabel"));
    row->addWidget(label);
    _gpu_combo = new ListBox(this);
    int selected = 0;
    for (const Gpu& g : gpus) {
        if (g.pci == stored.gpu_pci)
            selected = _gpu_combo->count();
        _gpu_combo->addItem(g.name, g.pci);
    }
    _gpu_combo->setCurrentIndex(selected);
    row->addWidget(_gpu_combo, 1);
    _layout->insertLayout(2, row);  // under the title's divider
    // Connected only now, so building the picker writes nothing.
    connect(_gpu_combo, &QComboBox::currentIndexChanged, this, &FpsPanel::_on_gpu_changed);

    // Capture switched on before the list was in went to MangoHud's default
    // GPU; bring it to the GPU the picker shows.
    if (_installed_pci && *_installed_pci != _selected_pci())
        _reconfigure_auto();
}

QString FpsPanel::_selected_pci() const
{
    return _gpu_combo ? _gpu_combo->currentData().toString() : QString();
}

void FpsPanel::_on_gpu_changed(int index)
{
    if (index < 0)
        return;
    FpsConfig cfg;
    cfg.gpu_pci = _gpu_combo->itemData(index).toString();
    cfg.gpu_name = _gpu_combo->itemText(index);
    if (!cfg.save())
        qCWarning(lc_fps_panel).noquote() << QStringLiteral("fps_panel.save_failed path=") + gpu::fps_config_path();
    _reconfigure_auto();
}

void FpsPanel::_reconfigure_auto()
{
    if (!_auto_toggle || !_auto_toggle->isChecked())
        return;
    // After the set-up under way, which may have been for the GPU before.
    if (_capture_busy) {
        _reconfigure_pending = true;
        return;
    }
    const QString pci = _selected_pci();
    _run_capture_step<AutoFpsInstallResult>(
        QStringLiteral("zandrel-fps-capture"), [install = _hooks.install, pci] { return install(pci); },
        [this, pci](AutoFpsInstallResult r) {
            // Capture stays on with its earlier settings; the switch says nothing.
            if (r.ok)
                _installed_pci = pci;
            else
                qCWarning(lc_fps_panel).noquote() << QStringLiteral("fps_panel.reconfigure_failed reason=") + r.reason;
            _set_auto_status(_hooks.status());
        });
}

template <class R>
void FpsPanel::_run_capture_step(const QString& name, std::function<R()> step, std::function<void(R)> verdict)
{
    // Unpacking the package and asking flatpak take seconds: off the GUI
    // thread, with the switch off limits until the answer is in. The engine
    // runs one set-up at a time; this panel starts the next only after.
    _capture_busy = true;
    _auto_toggle->setEnabled(false);
    _status_label->setText(QString::fromUtf8(STATUS_BUSY));
    _jobs.run<R>(name, std::move(step), [this, verdict = std::move(verdict)](R result) {
        _capture_busy = false;
        _auto_toggle->setEnabled(true);
        verdict(std::move(result));
        if (_reconfigure_pending && !_capture_busy) {
            _reconfigure_pending = false;
            if (!_installed_pci || *_installed_pci != _selected_pci())
                _reconfigure_auto();
        }
    });
}

// ---- capture switch ---------------------------------------------------------

void FpsPanel::_build_auto_toggle()
{
    _package = _hooks.package();
    const AutoFpsStatus status = _hooks.status();

    delete _layout->takeAt(_layout->count() - 1);  // the stretch goes back at the end
    _layout->addWidget(divider(this));
    _auto_toggle = new QCheckBox(QStringLiteral("Auto-capture FPS in games"), this);
    _auto_toggle->setChecked(status.enabled);  // before the connection: building installs nothing
    connect(_auto_toggle, &QCheckBox::toggled, this, &FpsPanel::_on_auto_toggled);
    _layout->addWidget(_auto_toggle);
    _status_label = wrapped_label("fpsStatus", this);
    _layout->addWidget(_status_label);
    _hint_label = wrapped_label("fpsHint", this);
    _hint_label->hide();
    _layout->addWidget(_hint_label);
    _layout->addStretch();

    _set_auto_status(status);
    if (status.enabled)
        _start_diagnosis_timer();
}

void FpsPanel::_on_auto_toggled(bool checked)
{
    if (checked) {
        const QPointer<FpsPanel> self(this);
        const bool confirmed = _hooks.confirm(this);
        if (!self)
            return;
        if (!confirmed) {
            // Runs this handler again for the off case, which refreshes the
            // status; nothing is left to do here.
            _auto_toggle->setChecked(false);
            return;
        }
        // Capture starts: the GPU row follows as soon as the list is in.
        _start_gpu_listing();
        const QString pci = _selected_pci();
        _run_capture_step<AutoFpsInstallResult>(
            QStringLiteral("zandrel-fps-capture"), [install = _hooks.install, pci] { return install(pci); },
            [this, pci](AutoFpsInstallResult r) {
                if (!r.ok) {
                    const QPointer<FpsPanel> alive(this);
                    _hooks.warn(this, QString::fromLatin1(WARN_TITLE), install_failure_text(r));
                    if (!alive)
                        return;
                    _auto_toggle->setChecked(false);  // as above
                    return;
                }
                _installed_pci = pci;
                _start_diagnosis_timer();
                _set_auto_status(_hooks.status());
            });
    } else {
        _installed_pci.reset();
        _stop_diagnosis_timer();
        _run_capture_step<bool>(
            QStringLiteral("zandrel-fps-capture"),
            [uninstall = _hooks.uninstall] {
                uninstall();
                return true;
            },
            [this](bool) { _set_auto_status(_hooks.status()); });
    }
}

bool FpsPanel::_confirm_mangohud()
{
    // On the heap, in case the panel goes while the box waits.
    const QPointer<CardBox> box = new CardBox(CardBox::Kind::Information, QStringLiteral("Enable automatic FPS capture"),
                                              QString(), this, 520);
    box->set_text_format(Qt::RichText);
    box->text_label()->setText(QStringLiteral("Zandrel will use <b>MangoHud</b> to read FPS from your games."));
    // "Bundled" only where this build ships a MangoHud that capture uses.
    const QString origin = _hooks.package() == mangohud_setup::PackageState::Ships
        ? QStringLiteral("MangoHud (bundled with Zandrel, MIT licence) is the standard Linux game overlay.")
        : QStringLiteral("MangoHud (MIT licence) is the standard Linux game overlay.");
    // MangoHud's own overlay is written fully transparent: nothing shows in
    // the game.
    box->set_informative_text(
        origin + QStringLiteral(
            " Zandrel installs a "
            "<b>private</b> capture layer that activates <b>only</b> in games launched from Steam (and other detected "
            "launchers) : never in other apps. Nothing is drawn over the game: the frame rate shows in the bottom "
            "status bar.<br><br>"
            "Your own MangoHud setup, if any, is <b>not touched</b>. <b>Restart Steam</b> once to apply. You can turn "
            "this off anytime: every change is reverted."),
        Qt::RichText);
    box->add_button(QStringLiteral("Cancel"), CardBox::Role::Reject);
    box->add_button(QStringLiteral("Enable"), CardBox::Role::Accept);
    const bool confirmed = box->run();
    delete box;
    return confirmed;
}

void FpsPanel::_set_auto_status(const AutoFpsStatus& status)
{
    if (!_status_label)
        return;
    _shown_status = status;
    QString text;
    const bool usable = _package == mangohud_setup::PackageState::Ships;
    if (status.enabled && !_log_dir_problem.isEmpty()) {
        text = QStringLiteral("On, but no frame rate can arrive: ") + _log_dir_problem + QLatin1Char('.');
    } else if (status.enabled) {
        text = QString::fromLatin1(STATUS_ON);
        if (status.existing_mangohud)
            text += QString::fromLatin1(STATUS_EXISTING);
    } else if (!usable) {
        text = QString::fromLatin1(_package == mangohud_setup::PackageState::None ? STATUS_NO_PACKAGE : STATUS_TOO_OLD)
            + needed_line();
    } else {
        text = QString::fromLatin1(STATUS_OFF);
    }
    _status_label->setText(text);
    // Capture that is on can always be switched off.
    if (_auto_toggle)
        _auto_toggle->setEnabled(usable || status.enabled);
}

// ---- diagnosis --------------------------------------------------------------

void FpsPanel::_start_diagnosis_timer()
{
    _capture_started_at = _hooks.clock();
    _data_received = false;
    _hide_hint();
    if (!_diagnosis_timer) {
        _diagnosis_timer = new QTimer(this);
        _diagnosis_timer->setSingleShot(true);
        // A coarse timer of this length fires on whole seconds, up to a
        // second early; the hint is judged only once the time is up.
        _diagnosis_timer->setTimerType(Qt::PreciseTimer);
        connect(_diagnosis_timer, &QTimer::timeout, this, &FpsPanel::_check_missing_fps_diagnosis);
    }
    _diagnosis_timer->start(static_cast<int>(DIAGNOSIS_TIMEOUT_S * 1000.0));
}

void FpsPanel::_stop_diagnosis_timer()
{
    if (_diagnosis_timer)
        _diagnosis_timer->stop();
    _capture_started_at.reset();
    _hide_hint();
}

void FpsPanel::_check_missing_fps_diagnosis()
{
    if (!_capture_started_at)
        return;
    const double elapsed = _hooks.clock() - *_capture_started_at;
    const bool enabled = _auto_toggle && _auto_toggle->isChecked();
    if (enabled && !_data_received && elapsed < DIAGNOSIS_TIMEOUT_S) {
        // Woken early: wait for the rest rather than lose the hint.
        const double rest_ms = std::ceil((DIAGNOSIS_TIMEOUT_S - elapsed) * 1000.0);
        _diagnosis_timer->start(std::max(1, static_cast<int>(rest_ms)));
        return;
    }
    const std::optional<QString> hint = anticheat::diagnose_missing_fps(
        enabled, _data_received, elapsed, _hooks.scan_anticheat(), DIAGNOSIS_TIMEOUT_S);
    if (hint) {
        _hint_label->setText(*hint);
        _hint_label->show();
    }
}

void FpsPanel::_hide_hint()
{
    if (!_hint_label)
        return;
    _hint_label->clear();
    _hint_label->hide();
}
