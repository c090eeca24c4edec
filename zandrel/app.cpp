#include "zandrel/app.h"

#include "zandrel/config.h"
#include "zandrel/datadirs.h"
#include "zandrel/diag.h"
#include "zandrel/exithooks.h"
#include "zandrel/first_run.h"
#include "zandrel/lockfile.h"
#include "zandrel/paths.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/runner.h"
#include "zandrel/screens.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel/setup.h"
#include "zandrel/tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QFont inter(int px, bool bold = false)
{
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* card_label(const QString& text, const char* colour, int px, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(inter(px, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* card_button(const QString& text, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(inter(12));
    return b;
}

}  // namespace

namespace app {

bool PRO = false;
ProFront* PRO_FRONT = nullptr;

namespace {

// The instance lock stays open for the life of the process.
int g_lock_fd = -1;

}  // namespace

QColor contrast_color(const QString& hex_bg)
{
    QColor c(hex_bg);
    if (!c.isValid())
        c = QColor(0, 0, 0);
    const double lum = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
    return lum > 140 ? QColor(QStringLiteral("#1a1a1a")) : QColor(QStringLiteral("#ffffff"));
}

QString plain_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #252040; color: #aaa; border: 1px solid #443e70; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; }"
        " QPushButton:hover { background: #2d2850; color: #fff; }");
}

QString danger_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #5a1020; color: #ff6070; border: 1px solid #ff2040; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; font-weight: bold; }"
        " QPushButton:hover { background: #7a1828; color: #fff; }");
}

QString lock_path()
{
    return paths::lock_dir() + QStringLiteral("/zandrel.lock");
}

void daemonize()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return;  // stay in the foreground rather than not run at all
    if (pid > 0)
        ::_exit(0);
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (in > 2)
        ::close(in);
    if (out > 2)
        ::close(out);
}

void main(int argc, char** argv)
{
    // 1. Desktop entries: the whole setup while the app-grid entry is
    // missing (it retries a failed one), else only the AppImage link. Any
    // failure is ignored: the monitor starts either way.
    if (!QFileInfo::exists(setup::desktop_path())) {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        setup::main(args);
    } else {
        setup::sync_appimage_link();
    }

    // 2. Background.
    bool foreground = false;
    for (int i = 1; i < argc; ++i)
        foreground = foreground || std::strcmp(argv[i], "--foreground") == 0;
    if (!foreground)
        daemonize();

    // 3. Options: "--app-id <value>" is accepted and ignored; the rest is Qt's.
    static std::vector<char*> qt_args;
    qt_args.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
            ++i;
            continue;
        }
        qt_args.push_back(argv[i]);
    }
    static int qt_argc;
    qt_argc = static_cast<int>(qt_args.size());
    qt_args.push_back(nullptr);

    // 4. Environment.
    if (qgetenv("QT_QPA_PLATFORM").isNull() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("DISPLAY").isEmpty())
        qputenv("DISPLAY", ":0");

    // 5. Instance lock.
    if (paths::runtime_dir().isEmpty())
        paths::make_dirs(paths::cache_dir());
    const QString lp = lock_path();
    const lockfile::Result lock = lockfile::acquire(lp);
    if (lock.status == lockfile::Status::Held) {
        diag::line(QStringLiteral("Already running, exiting."));
        exithooks::exit_process(0);
    }
    if (lock.status == lockfile::Status::Error) {
        diag::line(QStringLiteral("Cannot open lock file ") + lp + QStringLiteral(": ") + lock.error);
        exithooks::exit_process(1);
    }
    g_lock_fd = lock.fd;

    // 6. Application.
    QGuiApplication::setDesktopFileName(QStringLiteral("zandrel"));
    auto* application = new QApplication(qt_argc, qt_args.data());
    QApplication::setApplicationName(QStringLiteral("zandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zandrel"));
    QApplication::setQuitOnLastWindowClosed(false);

    // 7. Icon.
    const QString icon_file = paths::data_home() + QStringLiteral("/icons/hicolor/48x48/apps/zandrel.png");
    const QIcon icon = QIcon::fromTheme(QStringLiteral("zandrel"), QIcon(icon_file));
    QApplication::setWindowIcon(icon);

    // 8. Settings: one store for the life of the process.
    auto* config = new Config();
    config->clamp_screen_indices(QGuiApplication::screens());
    config->save_now();

    // 9. First run: the GPU to watch.
    first_run::run_if_needed(*config);

    // 10. Window.
    Zandrel* window = registry::main_window().create(*config, icon);
    window->place_on_screen();

    // 11. Event loop.
    const int rc = QApplication::exec();
    exithooks::run_all();
    delete window;
    delete application;
    exithooks::exit_process(rc);
}

}  // namespace app

// ---------------------------------------------------------------------------

CardDialog::CardDialog(QWidget* parent) : QDialog(parent) {}

void CardDialog::init()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _wrap = new QWidget(this);
    _wrap->setObjectName(QStringLiteral("wrap"));
    _wrap->setAttribute(Qt::WA_StyledBackground);
    _wrap->setStyleSheet(
        QStringLiteral("QWidget#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }"));
    outer->addWidget(_wrap);
}

AboutDialog::AboutDialog(QWidget* parent) : CardDialog(parent) {}

QString AboutDialog::logo_path()
{
    const QStringList candidates{paths::data_dir() + QStringLiteral("/assets/icon.png"),
                                 datadirs::path(QStringLiteral("assets/icon.png"))};
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

void AboutDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(32, 24, 32, 24);
    lay->setSpacing(10);

    _logo = new QLabel(_wrap);
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setStyleSheet(QStringLiteral("background: transparent;"));
    if (const QString lp = logo_path(); !lp.isEmpty()) {
        const QPixmap pm(lp);
        if (!pm.isNull())
            _logo->setPixmap(pm.scaledToHeight(96, Qt::SmoothTransformation));
    }
    lay->addWidget(_logo);

    lay->addWidget(card_label(QStringLiteral("Zandrel"), "#ffffff", 16, true, _wrap));
    lay->addWidget(card_label(QStringLiteral("v") + QLatin1String(app::CORE_VERSION), "#7c6ef5", 12, false, _wrap));
    auto* desc = card_label(QStringLiteral("Linux hardware monitor for dedicated display panels.\n"
                                           "CPU temp · CPU usage · RAM · GPU temp · GPU fan · GPU VRAM"),
                            "#aaaacc", 12, false, _wrap);
    desc->setWordWrap(true);
    lay->addWidget(desc);

    auto* sep = new QFrame(_wrap);
    sep->setFixedHeight(1);
    sep->setStyleSheet(QStringLiteral("background:#332e55;"));  // the re-skin finds separators by this text
    lay->addWidget(sep);

    lay->addSpacing(4);
    auto* close = card_button(QStringLiteral("Close"), app::plain_button_style(), _wrap);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(close, 0, Qt::AlignHCenter);
}

QuitDialog::QuitDialog(QWidget* parent) : CardDialog(parent) {}

void QuitDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    lay->setSpacing(14);
    lay->addWidget(card_label(QStringLiteral("Quit Zandrel"), "#ffffff", 14, true, _wrap));
    lay->addWidget(card_label(QStringLiteral("Close the application?"), "#aaaacc", 12, false, _wrap));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    _cancel_btn = card_button(QStringLiteral("Cancel"), app::plain_button_style(), _wrap);
    _quit_btn = card_button(QStringLiteral("Quit"), app::danger_button_style(), _wrap);
    connect(_cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(_quit_btn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_cancel_btn);
    row->addWidget(_quit_btn);
    lay->addLayout(row);
}

// ---------------------------------------------------------------------------

GaugeArea::GaugeArea(Config& config, QWidget* parent) : QWidget(parent), _config(config) {}

void GaugeArea::init() {}

void GaugeArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString bg = _config.get(QStringLiteral("bg_color")).to_text();
    p.fillRect(rect(), QColor::fromString(bg));
    const QColor marker = app::contrast_color(bg);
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

namespace {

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
    _shutdown_sensor();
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

    // 5. Settings panel, parked off the right edge.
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
        this, _icon, _config, [this] { _confirm_quit(); }, [this] { _show_about(); });

    // 8. Shortcuts.
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(toggle, &QShortcut::activated, this, &Zandrel::toggle_settings);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &Zandrel::_close_settings);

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
    _sidebar_open = true;
    _sidebar->show();
    _restack_overlay();
    _anim->stop();
    _anim->setStartValue(_sidebar->geometry());
    const int sw = _sidebar_width();
    _anim->setEndValue(QRect(width() - sw, 0, sw, height()));
    _anim->start();
}

void Zandrel::_close_settings()
{
    if (!_sidebar_open)
        return;
    _sidebar_open = false;
    _anim->stop();
    _anim->setStartValue(_sidebar->geometry());
    _anim->setEndValue(QRect(width(), 0, 0, height()));
    _anim->start();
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
    g_cpu_t->set_value(r.cpu_t);
    g_gpu_t->set_value(r.gpu_t);
    g_fan->set_value(r.gpu_f);
    g_cpu_u->set_value(r.cpu_u);
    g_mem->set_value(r.mem);
    g_vram->set_value(r.gpu_vram);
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
    _shutdown_sensor();
    // Ends the event loop directly, without another round of close events.
    QCoreApplication::exit(0);
}

void Zandrel::_shutdown_sensor()
{
    if (!_thread || !_thread->isRunning())
        return;
    if (_worker)
        QMetaObject::invokeMethod(_worker, &SensorWorker::stop, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

void Zandrel::closeEvent(QCloseEvent* event)
{
    if (_tray && _tray->tray && _config.get(QStringLiteral("tray_minimize_to_tray")).to_bool()) {
        event->ignore();
        hide();
        _tray->_user_hidden = true;
        _tray->update_menu_label();
        return;
    }
    _config.save_now();
    _shutdown_sensor();
    event->accept();
    QCoreApplication::exit(0);
}

// --- placement on the panel screen ------------------------------------------

void Zandrel::place_on_screen()
{
    show();
    const int gen = _move_generation;
    QTimer::singleShot(300, this, [this, gen] {
        if (gen == _move_generation)
            _move_to_screen_by_uuid(_config.get(QStringLiteral("screen_uuid")).to_text());
    });
    QTimer::singleShot(500, this, [this] { _apply_skip_taskbar_pager(); });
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
    // Missing, failing or slow: the window just stays in the taskbar.
    (void)runner::run(args, opt);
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
