#include "zandrel/window.h"

#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/end_request.h"
#include "zandrel/focus_order.h"
#include "zandrel/focus_ring.h"
#include "zandrel/gauge.h"
#include "zandrel/logging.h"
#include "zandrel/pro_front.h"
#include "zandrel/registry.h"
#include "zandrel/runner.h"
#include "zandrel/screens.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <utility>

GaugeArea::GaugeArea(Config& config, QWidget* parent) : QWidget(parent), _config(config) {}

void GaugeArea::init() {}

void GaugeArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString bg = _config.get(QStringLiteral("bg_color")).to_text();
    p.fillRect(rect(), QColor::fromString(bg));
    const QColor marker = cards::contrast_color(bg);
    QColor faint = marker;
    faint.setAlpha(40);

    QFont font(QStringLiteral("Inter"));
    font.setPointSize(15);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);

    const std::pair<const char*, int> markers[] = {{"CPU", 10}, {"GPU", height() / 2 + 10}};
    for (const auto& [text, y] : markers) {
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawRoundedRect(QRectF(16, y, 4, 28), 2, 2);
        QPen pen(marker, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(16, y), QPointF(16, y + 28));
        p.setFont(font);
        p.drawText(QRectF(30, y - 2, 120, 32), Qt::AlignLeft | Qt::AlignVCenter, QLatin1String(text));
    }
}

// ---------------------------------------------------------------------------

namespace registry {

MainWindowSlot& main_window()
{
    static MainWindowSlot slot([](Config& c, const QIcon& i) -> Zandrel* { return build<Zandrel>(c, i); });
    return slot;
}

GaugeAreaSlot& gauge_area()
{
    static GaugeAreaSlot slot([](Config& c, QWidget* p) -> GaugeArea* { return build<GaugeArea>(c, p); });
    return slot;
}

}  // namespace registry

// ---------------------------------------------------------------------------

namespace {

ZANDREL_LOG_CATEGORY(lcWindow, "zandrel.window")

// A thread that did not end in time: taken out of the object tree so that
// nothing destroys it while it runs; the process ends without waiting.
void let_go(QThread* thread)
{
    qCWarning(lcWindow).noquote() << "Thread" << thread->objectName() << "still running at shutdown; left behind";
    thread->setParent(nullptr);
}

// Centres a dialog of its natural size on the window's geometry.
void centre_on(QDialog* dlg, const QWidget* window)
{
    dlg->adjustSize();
    QRect r = dlg->frameGeometry();
    r.moveCenter(window->geometry().center());
    dlg->move(r.topLeft());
}

}  // namespace

Zandrel::Zandrel(Config& config, const QIcon& icon) : _config(config), _icon(icon) {}

Zandrel::~Zandrel()
{
    _join_threads();
    _tray.reset();
}

void Zandrel::init()
{
    // 1. Window.
    setWindowTitle(QStringLiteral("Zandrel"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowIcon(_icon);

    // 2. Outer layout.
    _outer = new QHBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    _outer->setSizeConstraint(QLayout::SetNoConstraint);

    // 3. Gauge area with the six gauges.
    _gauge_area = registry::gauge_area().create(_config, nullptr);
    auto* grid = new QGridLayout(_gauge_area);
    grid->setSpacing(8);
    grid->setContentsMargins(16, 16, 16, 16);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    using gauge::TEMP_CRIT, gauge::TEMP_HOT, gauge::TEMP_WARM;
    g_cpu_t = new Gauge(QStringLiteral("CPU Temp"), QStringLiteral("°C"), 0, 100, QStringLiteral("#ff4060"), _config,
                        TEMP_WARM, TEMP_HOT, 0, TEMP_CRIT);
    g_cpu_u = new Gauge(QStringLiteral("CPU Usage"), QStringLiteral("%"), 0, 100, QStringLiteral("#39ff14"), _config,
                        85.0, 95.0);
    g_mem = new Gauge(QStringLiteral("RAM Usage"), QStringLiteral("%"), 0, 100, QStringLiteral("#a855f7"), _config,
                      80.0, 92.0);
    g_gpu_t = new Gauge(QStringLiteral("GPU Temp"), QStringLiteral("°C"), 0, 100, QStringLiteral("#ff7020"), _config,
                        TEMP_WARM, TEMP_HOT, 0, TEMP_CRIT);
    g_fan = new Gauge(QStringLiteral("GPU Fan"), QStringLiteral("%"), 0, 100, QStringLiteral("#00c8ff"), _config);
    g_vram = new Gauge(QStringLiteral("GPU VRAM"), QStringLiteral("%"), 0, 100, QStringLiteral("#00e5cc"), _config,
                       80.0, 95.0);
    grid->addWidget(g_cpu_t, 0, 0);
    grid->addWidget(g_cpu_u, 0, 1);
    grid->addWidget(g_mem, 0, 2);
    grid->addWidget(g_gpu_t, 1, 0);
    grid->addWidget(g_fan, 1, 1);
    grid->addWidget(g_vram, 1, 2);
    _gauges = {g_cpu_t, g_cpu_u, g_mem, g_gpu_t, g_fan, g_vram};
    _outer->addWidget(_gauge_area, 1);

    // 4. Sensor thread; sampling may begin before init() ends.
    _thread = new QThread(this);
    _thread->setObjectName(QStringLiteral("zandrel-sensor"));
    auto* worker = new SensorWorker(_config);
    worker->moveToThread(_thread);
    _worker = worker;
    connect(_thread, &QThread::started, worker, &SensorWorker::start);
    connect(_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &SensorWorker::reading, this, &Zandrel::_on_reading, Qt::QueuedConnection);
    connect(worker, &SensorWorker::gpu_ready, this, &Zandrel::_on_gpu_ready, Qt::QueuedConnection);
    _thread->start();
    // An end asked for while the window is built stops the build here and
    // at the later looks; what exists by then is finished as usual.
    if (end_request::asked())
        return;

    // 5. Settings panel, parked off the right edge. Its pages are built when
    // it is first opened (ensure_built); what runs whether or not it ever
    // opens (the Pro page's FPS worker, session recording) runs from now.
    _sidebar = registry::settings_sidebar().create(_config, worker, this, app::PRO ? app::PRO_FRONT : nullptr);
    _sidebar->setGeometry(width(), 0, 0, height());
    _sidebar->hide();

    // 6. Gear and close buttons.
    const QString btn_style = QStringLiteral(
        "QToolButton { background: rgba(255,255,255,20); border: none; border-radius: 16px;"
        " color: #888; font-size: 16px; }"
        " QToolButton:hover { background: rgba(255,255,255,55); color: #fff; }");
    _gear_btn = new QToolButton(this);
    _gear_btn->setText(QStringLiteral("⚙"));
    _close_btn = new QToolButton(this);
    _close_btn->setText(QStringLiteral("✕"));
    for (QToolButton* b : {_gear_btn, _close_btn}) {
        b->setFixedSize(32, 32);
        b->setStyleSheet(btn_style);
        b->setCursor(Qt::PointingHandCursor);
        b->raise();
    }
    connect(_gear_btn, &QToolButton::clicked, this, &Zandrel::toggle_settings);
    connect(_close_btn, &QToolButton::clicked, this, &Zandrel::_confirm_quit);

    // 7. Tray (may show a one-time modal notice).
    _tray = std::make_unique<TrayController>(
        TrayWindow{this, [this] { place_on_screen(); }}, _icon, _config, [this] { _confirm_quit(); },
        [this] { _show_about(); });
    if (end_request::asked())
        return;

    // 8. Shortcuts.
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(toggle, &QShortcut::activated, this, &Zandrel::toggle_settings);
    // Escape closes the panel in keyPressEvent, where it arrives only when
    // nothing open inside took it first (a list closes alone).
    // The keyboard focus shows, in the default look's accent.
    focus_ring::install(this, QColor(QStringLiteral("#7c6ef5")));

    // 9. Sidebar slide.
    _anim = new QPropertyAnimation(_sidebar, "geometry", this);
    _anim->setDuration(200);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QPropertyAnimation::finished, this, &Zandrel::_on_anim_finished);
    _sidebar_open = false;
    setMinimumSize(0, 0);

    // 10. Placement and settings reactions.
    _screens_settle_timer = new QTimer(this);
    _screens_settle_timer->setSingleShot(true);
    _screens_settle_timer->setInterval(750);
    connect(_screens_settle_timer, &QTimer::timeout, this, &Zandrel::_on_screens_settled);
    connect(&_config, &Config::changed, this, &Zandrel::_on_config_changed);
    auto* gui = qGuiApp;
    auto restart_settle = [this] { _screens_settle_timer->start(); };
    connect(gui, &QGuiApplication::screenAdded, this, restart_settle);
    connect(gui, &QGuiApplication::screenRemoved, this, restart_settle);
    connect(gui, &QGuiApplication::primaryScreenChanged, this, restart_settle);
    // The window holds the keyboard as it comes up, rather than its first
    // button: nothing shows a focus the user did not give.
    setFocus(Qt::OtherFocusReason);
}

// --- settings panel ---------------------------------------------------------

void Zandrel::toggle_settings()
{
    if (_sidebar_open)
        _close_settings();
    else
        _open_settings();
}

void Zandrel::_restack_overlay()
{
    if (_sidebar)
        _sidebar->raise();
    if (_gear_btn)
        _gear_btn->raise();
    if (_close_btn)
        _close_btn->raise();
}

int Zandrel::_sidebar_width() const
{
    return std::max(settings::SIDEBAR_W, width() / 2);
}

void Zandrel::_open_settings()
{
    _sidebar->ensure_built();
    _sidebar_open = true;
    _sidebar->show();
    _restack_overlay();
    _anim->stop();
    _anim->setStartValue(_sidebar->geometry());
    const int sw = _sidebar_width();
    _anim->setEndValue(QRect(width() - sw, 0, sw, height()));
    _anim->start();
    // The keyboard goes with it: Tab goes on from there.
    _sidebar->take_focus();
}

void Zandrel::_close_settings()
{
    if (!_sidebar_open)
        return;
    _sidebar_open = false;
    // The keyboard leaves the panel with the user.
    if (_sidebar->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    _anim->stop();
    _anim->setStartValue(_sidebar->geometry());
    _anim->setEndValue(QRect(width(), 0, 0, height()));
    _anim->start();
}

bool Zandrel::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab in reading order: while the panel is open, through
    // it, then the window's two buttons; else through the whole window.
    QList<QWidget*> scopes;
    if (_sidebar_open && _sidebar)
        scopes = {_sidebar, _gear_btn, _close_btn};
    else
        scopes = {this};
    return focus_order::move(scopes, next);
}

void Zandrel::keyPressEvent(QKeyEvent* event)
{
    // Escape backs out one step a press: it comes here only when the
    // focused control and what holds it let it through. An open list is a
    // window of its own and closes on its Escape alone (a window shortcut
    // would hear that Escape too and close the panel with it), as does a
    // card.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        _close_settings();
        return;
    }
    // Enter acts on the focused control as Space does (a button in a window
    // that is no dialog takes Space only); on a list it opens the list.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = QApplication::focusWidget();
        if (auto* button = qobject_cast<QAbstractButton*>(focus); button && isAncestorOf(button)) {
            button->animateClick();
            return;
        }
        if (auto* list = qobject_cast<QComboBox*>(focus); list && isAncestorOf(list)) {
            list->showPopup();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void Zandrel::_on_anim_finished()
{
    if (!_sidebar_open) {
        _sidebar->hide();
        _sidebar->setGeometry(width(), 0, 0, height());
    }
}

void Zandrel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    if (_gear_btn)
        _gear_btn->move(w - 84, 8);
    if (_close_btn)
        _close_btn->move(w - 44, 8);
    if (_sidebar) {
        if (_sidebar_open) {
            const int sw = _sidebar_width();
            _sidebar->setGeometry(w - sw, 0, sw, height());
        } else {
            _sidebar->setGeometry(w, 0, 0, height());
        }
    }
}

void Zandrel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromString(_config.get(QStringLiteral("bg_color")).to_text()));
}

// --- readings -----------------------------------------------------------------

void Zandrel::_on_gpu_ready(bool found, const QString& fan_label)
{
    if (!found) {
        for (Gauge* g : {g_gpu_t, g_fan, g_vram})
            g->set_unavailable(true);
    } else if (fan_label != QStringLiteral("GPU Fan")) {
        g_fan->set_label(fan_label);
    }
}

void Zandrel::_on_reading(const SensorReading& r)
{
    // A value the machine did not give shows the unavailable face, never 0.
    g_cpu_t->show_reading(r.cpu_t);
    g_gpu_t->show_reading(r.gpu_t);
    g_fan->show_reading(r.gpu_f);
    g_cpu_u->show_reading(r.cpu_u);
    g_mem->show_reading(r.mem);
    g_vram->show_reading(r.gpu_vram);
    if (!_first_reading_in) {
        // The start's first values are shown as they are, not as a sweep up
        // from the bottom of the scale; later readings glide.
        _first_reading_in = true;
        for (Gauge* g : std::as_const(_gauges))
            g->settle();
        // After the whole handler (a derived window's part of it included).
        QMetaObject::invokeMethod(this, &Zandrel::_start_values_arrived, Qt::QueuedConnection);
    }
    if (app::PRO && _sidebar)
        _sidebar->push_reading(r.cpu_t, r.gpu_t, r.cpu_u, r.mem, r.gpu_vram);
}

void Zandrel::_on_config_changed(const QString& key)
{
    if (key == QLatin1String("bg_color") || key == QLatin1String("inner_color") ||
        key == QLatin1String("track_color") || key == QLatin1String("tick_color")) {
        for (Gauge* g : _gauges)
            g->update();
        if (_gauge_area)
            _gauge_area->update();
        update();
    } else if (key == QLatin1String("smooth_n")) {
        const int n = static_cast<int>(_config.get(key).to_int());
        if (_worker)
            QMetaObject::invokeMethod(_worker, [w = _worker, n] { if (w) w->set_smooth_n(n); }, Qt::QueuedConnection);
    } else if (key == QLatin1String("poll_ms")) {
        const int ms = static_cast<int>(_config.get(key).to_int());
        if (_worker)
            QMetaObject::invokeMethod(_worker, [w = _worker, ms] { if (w) w->set_interval(ms); }, Qt::QueuedConnection);
    } else if (key == QLatin1String("cpu_temp_source")) {
        if (_worker)
            QMetaObject::invokeMethod(_worker, [w = _worker] { if (w) w->reset_cpu_buf(); }, Qt::QueuedConnection);
    } else if (key == QLatin1String("screen_uuid")) {
        if (!_screens_settle_timer->isActive())
            _move_to_screen_by_uuid(_config.get(key).to_text());
    }
}

// --- dialogs and shutdown ---------------------------------------------------

void Zandrel::_show_about()
{
    std::unique_ptr<AboutDialog> dlg(registry::about_dialog().create(this));
    centre_on(dlg.get(), this);
    dlg->exec();
}

void Zandrel::_confirm_quit()
{
    std::unique_ptr<QuitDialog> dlg(registry::quit_dialog().create(this));
    centre_on(dlg.get(), this);
    if (dlg->exec() != QDialog::Accepted)
        return;
    _config.save_now();
    // The sensor thread and every other one, asked together and joined
    // within one bound.
    _join_threads();
    // Ends the event loop directly, without another round of close events.
    QCoreApplication::exit(0);
}

QThread* Zandrel::_ask_sensor_to_stop()
{
    if (!_thread || !_thread->isRunning())
        return nullptr;
    QThread* thread = _thread;
    // The worker stops on its own thread, and only then does its loop end.
    if (_worker)
        QMetaObject::invokeMethod(
            _worker.data(), [w = _worker.data(), thread] {
                w->stop();
                thread->quit();
            },
            Qt::QueuedConnection);
    else
        thread->quit();
    return thread;
}

void Zandrel::_shutdown_sensor()
{
    QThread* thread = _ask_sensor_to_stop();
    if (thread && !thread->wait(QDeadlineTimer(SENSOR_JOIN_MS))) {
        let_go(thread);
        _thread = nullptr;
    }
}

void Zandrel::_join_threads()
{
    // Every thread hanging below the window (the sensor worker, the FPS
    // worker, ...) is asked to end first, each as it ends: the sensor
    // worker by a queued stop, the FPS worker by its wake (it sleeps until
    // its log folder changes), the others on interruption or on the end of
    // their event loop. Then all are waited for once. Destroying one that
    // still runs would abort the process: it is let go instead.
    QThread* sensor = _ask_sensor_to_stop();
    const QList<QThread*> threads = findChildren<QThread*>();
    for (QThread* t : threads) {
        if (t == sensor || !t->isRunning())
            continue;
        if (auto* fps = qobject_cast<FpsWorkerBase*>(t)) {
            fps->request_stop();
        } else {
            t->requestInterruption();
            t->quit();
        }
    }
    const QDeadlineTimer deadline(THREAD_JOIN_MS);
    for (QThread* t : threads) {
        if (t->wait(deadline))
            continue;
        let_go(t);
        if (t == _thread)
            _thread = nullptr;
    }
}

void Zandrel::closeEvent(QCloseEvent* event)
{
    if (_tray && _tray->tray && _config.get(QStringLiteral("tray_minimize_to_tray")).to_bool()) {
        event->ignore();
        hide();
        _tray->set_user_hidden(true);
        _tray->update_menu_label();
        return;
    }
    _config.save_now();
    _join_threads();
    event->accept();
    QCoreApplication::exit(0);
}

// --- placement on the panel screen ------------------------------------------

void Zandrel::place_on_screen()
{
    show();
    const int gen = _move_generation;
    QTimer::singleShot(300, this, [this, gen] {
        _after_start_values([this, gen] {
            if (gen == _move_generation)
                _move_to_screen_by_uuid(_config.get(QStringLiteral("screen_uuid")).to_text());
            // Once the start's full-size frame is up, the settings panel is
            // built in slices while the dashboard runs: its first opening
            // then only shows it.
            QTimer::singleShot(SIDEBAR_BUILD_DELAY_MS, this, [this] {
                if (_sidebar)
                    _sidebar->build_in_slices();
            });
        });
    });
    QTimer::singleShot(500, this, [this] { _apply_skip_taskbar_pager(); });
}

bool Zandrel::_start_values_in() const
{
    return _first_reading_in;
}

void Zandrel::_after_start_values(std::function<void()> step)
{
    if (_start_gate_open || _start_values_in()) {
        _start_gate_open = true;
        step();
        return;
    }
    // A later placement meanwhile stands for the earlier one.
    _waiting_for_values = std::move(step);
    if (!_start_gate_timer) {
        _start_gate_timer = new QTimer(this);
        _start_gate_timer->setSingleShot(true);
        connect(_start_gate_timer, &QTimer::timeout, this, &Zandrel::_open_start_gate);
        _start_gate_timer->start(_start_values_wait_ms);
    }
}

void Zandrel::_start_values_arrived()
{
    if (!_start_gate_open && _waiting_for_values && _start_values_in())
        _open_start_gate();
}

void Zandrel::_open_start_gate()
{
    _start_gate_open = true;
    if (_start_gate_timer)
        _start_gate_timer->stop();
    if (std::function<void()> step = std::exchange(_waiting_for_values, {}))
        step();
}

void Zandrel::_move_to_screen_by_uuid(const QString& target_uuid)
{
    const QList<QScreen*> list = QGuiApplication::screens();
    if (list.isEmpty())
        return;
    int idx = 0;
    if (const auto found = screens::find_index_by_uuid(list, target_uuid))
        idx = *found;
    else
        idx = static_cast<int>(_config.get(QStringLiteral("screen_index")).to_int());
    _move_to_screen(idx);
}

void Zandrel::_move_to_screen(int idx)
{
    const QList<QScreen*> list = QGuiApplication::screens();
    if (list.isEmpty())
        return;
    QScreen* target = list.at(std::clamp<qsizetype>(idx, 0, list.size() - 1));
    _pending_target_screen = target;
    _pending_target_geo = target->geometry();
    const int gen = _move_generation;

    if (!testAttribute(Qt::WA_WState_Created) || !windowHandle()) {
        QTimer::singleShot(50, this, [this, gen, idx] {
            if (gen == _move_generation)
                _move_to_screen(idx);
        });
        return;
    }
    setMinimumSize(0, 0);
    if (isFullScreen()) {
        showNormal();  // the state change applies the move through changeEvent
        QTimer::singleShot(400, this, [this, gen] {
            if (gen == _move_generation && _pending_target_geo)
                _apply_pending_move();
        });
        return;
    }
    _apply_pending_move();
}

void Zandrel::_apply_pending_move()
{
    if (!_pending_target_geo)
        return;
    QPointer<QScreen> screen = _pending_target_screen;
    const QRect geo = *_pending_target_geo;
    _pending_target_screen = nullptr;
    _pending_target_geo.reset();
    if (!screen || !QGuiApplication::screens().contains(screen.data()) || !windowHandle())
        return;
    windowHandle()->setScreen(screen);
    setGeometry(geo);
    const int gen = _move_generation;
    QTimer::singleShot(50, this, [this, gen] {
        if (gen != _move_generation || !isVisible())
            return;
        showFullScreen();
        QTimer::singleShot(0, this, [this] { _restack_overlay(); });
    });
}

void Zandrel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && _pending_target_geo && !isFullScreen())
        _apply_pending_move();
}

void Zandrel::_apply_skip_taskbar_pager()
{
    const WId id = internalWinId();
    if (id == 0)
        return;
    runner::Options opt;
    opt.timeout_ms = 2000;
    const QStringList args{QStringLiteral("wmctrl"), QStringLiteral("-i"), QStringLiteral("-r"),
                           QStringLiteral("0x") + QString::number(quint64(id), 16), QStringLiteral("-b"),
                           QStringLiteral("add,skip_taskbar,skip_pager")};
    // Missing, failing or slow: the window just stays in the taskbar. The
    // tool talks to the window manager, which may be busy: its wait is not
    // the GUI thread's.
    _jobs.run(QStringLiteral("zandrel-wmctrl"), [args, opt] { (void)runner::run(args, opt); });
}

void Zandrel::_on_screens_settled()
{
    const QList<QScreen*> list = QGuiApplication::screens();
    if (list.isEmpty())
        return;
    _config.clamp_screen_indices(list);
    _pending_target_screen = nullptr;
    _pending_target_geo.reset();
    const int gen = ++_move_generation;
    QTimer::singleShot(0, this, [this, gen] {
        if (gen == _move_generation)
            place_on_screen();
    });
}
