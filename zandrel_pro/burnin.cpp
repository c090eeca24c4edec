#include "zandrel_pro/burnin.h"

#include "zandrel/config.h"
#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/shader_overlay.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

ZANDREL_LOG_CATEGORY(lcBurnin, "zandrel.pro.burnin")

namespace burnin {

QScreen* screen_for_main_window(const QWidget* main_window)
{
    if (main_window) {
        const QWidget* top = main_window->window();
        if (QWindow* handle = top->windowHandle()) {
            if (QScreen* s = handle->screen())
                return s;
        }
        if (QScreen* s = QGuiApplication::screenAt(top->frameGeometry().center()))
            return s;
    }
    return QGuiApplication::primaryScreen();
}

void place_and_show(QWidget* overlay, const QWidget* main_window)
{
    QScreen* screen = screen_for_main_window(main_window);
    overlay->winId();
    if (screen) {
        if (QWindow* handle = overlay->windowHandle())
            handle->setScreen(screen);
        overlay->setGeometry(screen->geometry());
    }
    overlay->setWindowOpacity(0.0);
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        overlay->showFullScreen();
    else
        overlay->show();
    overlay->raise();
    overlay->activateWindow();
    overlay->setFocus(Qt::OtherFocusReason);
}

QString resolve_theme_animation(const QString& animation, const QString& theme_name)
{
    if (animation != QLatin1String("theme"))
        return animation;
    const QString effect = QStringLiteral("theme_") + theme_name;
    if (shader_overlay::EFFECTS().contains(effect))
        return effect;
    return QStringLiteral("theme_default");
}

QString theme_of(const Config* config)
{
    const QString key = QStringLiteral("theme");
    if (!config || !DEFAULTS.contains(key))
        return QStringLiteral("default");
    const QString name = config->get(key).to_text();
    return name.isEmpty() ? QStringLiteral("default") : name;
}

Overlay* make_overlay(QWidget* main_window, const QString& animation, int duration_seconds,
                      const Config* config, const OverlayTimings& timings)
{
    QString name = animation;
    if (name == QLatin1String("theme"))
        name = resolve_theme_animation(name, theme_of(config));
    if (shader_overlay::EFFECTS().contains(name)) {
        try {
            if (shader_overlay::gl_available())
                return new ShaderOverlay(main_window, name, duration_seconds, timings);
        } catch (const std::exception& e) {
            qCWarning(lcBurnin) << "shader overlay unavailable:" << e.what();
        }
    }
    const QString cpu = name.startsWith(QLatin1String("theme")) ? QStringLiteral("wave") : name;
    return new BurninOverlay(main_window, cpu, duration_seconds, timings);
}

}  // namespace burnin

// ---------------------------------------------------------------------------
// BurninConfig

namespace {

// The largest values whose timer interval still fits an int.
constexpr double MAX_INTERVAL_MINUTES = static_cast<double>(burnin::MAX_TIMER_MS) / 60000.0;
constexpr double MAX_DURATION_SECONDS = static_cast<double>(burnin::MAX_TIMER_MS / 1000);

// Truthiness of a stored value: everything is true except false, null, a
// zero number, an empty text and an empty list or object.
bool truthy(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    }
    return true;
}

// A decimal number written as text: surrounding white space and a leading
// "+" allowed, the rest must be a number in full.
std::optional<double> number_from_text(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar ch : t) {
        if (ch.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray s = t.toLatin1();
    const char* b = s.constData();
    const char* e = b + s.size();
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-')
            return std::nullopt;
    }
    double v = 0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

std::optional<double> to_interval(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return number_from_text(v.toString());
    return std::nullopt;
}

std::optional<double> to_duration(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return std::trunc(d);
    }
    if (v.isString()) {
        // A whole number in decimal digits with an optional sign, of any
        // length (the constructor bounds it).
        const QString t = v.toString().trimmed();
        const qsizetype first = (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) ? 1 : 0;
        if (first == t.size())
            return std::nullopt;
        for (qsizetype j = first; j < t.size(); ++j) {
            if (t.at(j) < QLatin1Char('0') || t.at(j) > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        const double n = t.toDouble(&ok);
        if (ok)
            return n;
        return t.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
    }
    return std::nullopt;
}

}  // namespace

BurninConfig::BurninConfig(bool enabled_, double interval, double duration, const QString& animation_)
    : enabled(enabled_)
{
    // A value that is not a number keeps the default; anything a timer
    // cannot hold is brought down to the largest interval it can.
    if (std::isnan(interval))
        interval = 20.0;
    interval_minutes = std::clamp(interval, 0.05, MAX_INTERVAL_MINUTES);
    if (std::isnan(duration))
        duration = 8.0;
    duration_seconds = static_cast<int>(std::clamp(std::trunc(duration), 1.0, MAX_DURATION_SECONDS));
    animation = burnin::ANIMATIONS.contains(animation_) ? animation_ : QStringLiteral("matrix");
}

QString BurninConfig::path()
{
    return paths::config_dir() + QStringLiteral("/burnin.json");
}

BurninConfig BurninConfig::from_json(const QByteArray& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();

    bool enabled = true;
    if (o.contains(QLatin1String("enabled")))
        enabled = truthy(o.value(QLatin1String("enabled")));

    double interval = 20.0;
    if (o.contains(QLatin1String("interval_minutes"))) {
        const auto v = to_interval(o.value(QLatin1String("interval_minutes")));
        if (!v || std::isnan(*v))
            return {};
        interval = *v;
    }

    double duration = 8.0;
    if (o.contains(QLatin1String("duration_seconds"))) {
        const auto v = to_duration(o.value(QLatin1String("duration_seconds")));
        if (!v)
            return {};
        duration = *v;
    }

    // Any stored value is taken as text; only a text can name an animation.
    QString animation = QStringLiteral("matrix");
    if (o.contains(QLatin1String("animation"))) {
        const QJsonValue a = o.value(QLatin1String("animation"));
        animation = a.isString() ? a.toString() : QStringLiteral("matrix");
    }
    return BurninConfig(enabled, interval, duration, animation);
}

BurninConfig BurninConfig::load()
{
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return from_json(f.readAll());
}

QByteArray BurninConfig::to_json() const
{
    json::Value o = json::Value::object();
    o.add(QStringLiteral("enabled"), enabled);
    o.add(QStringLiteral("interval_minutes"), interval_minutes);
    o.add(QStringLiteral("duration_seconds"), duration_seconds);
    o.add(QStringLiteral("animation"), animation);
    return o.dump(2);
}

std::optional<QString> BurninConfig::save() const
{
    if (!paths::make_dirs(paths::config_dir()))
        return QStringLiteral("cannot create ") + paths::config_dir();
    QString error;
    if (!fileio::replace(path(), to_json(), {}, &error))
        return error;
    return std::nullopt;
}

int BurninConfig::interval_ms(int ms_per_minute) const
{
    const double ms = std::floor(interval_minutes * ms_per_minute);
    return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(burnin::MAX_TIMER_MS)));
}

// ---------------------------------------------------------------------------
// BurninScheduler

BurninScheduler::BurninScheduler(QWidget* main_window, const Config* config, burnin::MonotonicClock clock,
                                 int ms_per_minute)
    : QObject(main_window),
      _main_window(main_window),
      _config_store(config),
      _clock(std::move(clock)),
      _ms_per_minute(ms_per_minute),
      _cfg(BurninConfig::load()),
      _last_topology_change(-std::numeric_limits<double>::infinity())
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &BurninScheduler::_note_topology_change);
        connect(app, &QGuiApplication::screenRemoved, this, &BurninScheduler::_note_topology_change);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &BurninScheduler::_note_topology_change);
    }
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &BurninScheduler::_trigger);
    reload();
}

void BurninScheduler::reload()
{
    _cfg = BurninConfig::load();
    _timer->stop();
    if (_cfg.enabled) {
        _timer->setInterval(_cfg.interval_ms(_ms_per_minute));
        _timer->start();
    }
}

void BurninScheduler::_note_topology_change()
{
    _last_topology_change = _clock();
}

void BurninScheduler::_trigger()
{
    if (_clock() - _last_topology_change < burnin::TOPOLOGY_SETTLE_SECONDS)
        return;
    if (!_main_window || !_main_window->isVisible() || _main_window->isMinimized())
        return;
    if (_overlay_widget && _overlay_widget->isVisible())
        return;
    _show_new();
}

burnin::Overlay* BurninScheduler::trigger_now()
{
    return _show_new();
}

burnin::Overlay* BurninScheduler::_show_new()
{
    burnin::Overlay* ov = burnin::make_overlay(_main_window, _cfg.animation, _cfg.duration_seconds,
                                               _config_store, _timings);
    _overlay_widget = ov->widget();
    ov->show_overlay();
    return ov;
}

// ---------------------------------------------------------------------------
// BurninOverlay

const QString BurninOverlay::MATRIX_CHARS = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*+=<>/\\|");

burnin::OverlayLife::OverlayLife(QWidget* window, int duration_seconds, const OverlayTimings& timings,
                                 std::function<void()> on_frame)
    : QObject(window),
      _window(window),
      _timings(timings),
      _fade(new QPropertyAnimation(window, "windowOpacity", this))
{
    _frame_timer.setInterval(_timings.frame_ms);
    connect(&_frame_timer, &QTimer::timeout, this, std::move(on_frame));
    _close_timer.setSingleShot(true);
    _close_timer.setInterval(static_cast<int>(
        std::min<qint64>(qint64(duration_seconds) * _timings.ms_per_second, burnin::MAX_TIMER_MS)));
    connect(&_close_timer, &QTimer::timeout, this, &OverlayLife::fade_out_and_close);
    _fade->setEasingCurve(QEasingCurve::InOutCubic);
}

void burnin::OverlayLife::start()
{
    _closing = false;
    _frame_timer.start();
    _close_timer.start();
    _fade->stop();
    _fade->setDuration(_timings.fade_in_ms);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->start();
}

void burnin::OverlayLife::fade_out_and_close()
{
    if (_closing)
        return;
    _closing = true;
    _frame_timer.stop();
    _close_timer.stop();
    _fade->stop();
    _fade->setDuration(_timings.fade_out_ms);
    _fade->setStartValue(_window->windowOpacity());
    _fade->setEndValue(0.0);
    connect(_fade, &QPropertyAnimation::finished, _window, &QWidget::close);
    _fade->start();
    QTimer::singleShot(_timings.force_close_ms, _window, &QWidget::close);
}

void burnin::OverlayLife::stop()
{
    _frame_timer.stop();
    _close_timer.stop();
    _fade->stop();
}

BurninOverlay::BurninOverlay(QWidget* main_window, const QString& animation, int duration_seconds,
                             const burnin::OverlayTimings& timings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _main_window(main_window),
      _animation(burnin::ANIMATIONS.contains(animation) ? animation : QStringLiteral("matrix")),
      _duration(duration_seconds),
      _timings(timings),
      _life(this, duration_seconds, timings,
            [this] {
                ++_frame;
                update();
            }),
      _rng(std::random_device{}())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setStyleSheet(QStringLiteral("background: #000000;"));
    setFocusPolicy(Qt::StrongFocus);

    _matrix_font = QFont(QStringLiteral("monospace"));
    _matrix_font.setPixelSize(CELL);
    _matrix_font.setBold(true);

    // One gradient brush per streak length, from the top of the streak
    // (origin 0) to its drop; painting moves the brush origin to the top.
    _streak_brushes.reserve(STREAK_MAX - STREAK_MIN + 1);
    for (int len = STREAK_MIN; len <= STREAK_MAX; ++len) {
        QLinearGradient g(0.0, 0.0, 0.0, len);
        g.setColorAt(0.0, QColor(150, 190, 240, 0));
        g.setColorAt(1.0, QColor(190, 220, 255, 175));
        _streak_brushes.emplace_back(g);
    }
}

void BurninOverlay::show_overlay()
{
    _frame = 0;
    burnin::place_and_show(this, _main_window);
    _life.start();
}

void BurninOverlay::closeEvent(QCloseEvent* event)
{
    _life.stop();
    QWidget::closeEvent(event);
}

void BurninOverlay::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    _life.fade_out_and_close();
}

void BurninOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    _life.fade_out_and_close();
}

void BurninOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render_frame(p, size());
}

void BurninOverlay::render_frame(QPainter& p, const QSize& size)
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    if (_animation == QLatin1String("rain"))
        _draw_rain(p, size);
    else if (_animation == QLatin1String("wave"))
        _draw_wave(p, size);
    else
        _draw_matrix(p, size);
}

double BurninOverlay::_uniform(double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(_rng);
}

int BurninOverlay::_randint(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(_rng);
}

void BurninOverlay::_ensure_matrix_state(const QSize& size)
{
    const int cols = std::max(1, size.width() / CELL);
    const int rows = std::max(1, size.height() / CELL + 2);
    if (cols == _cols && rows == _rows)
        return;
    _cols = cols;
    _rows = rows;
    const int nchars = static_cast<int>(MATRIX_CHARS.size());
    _columns.assign(static_cast<size_t>(cols), Column{});
    for (Column& c : _columns) {
        c.head = _uniform(-rows, rows);
        c.speed = _uniform(0.06, 0.2);
        c.trail = _randint(rows / 2, rows);
        c.chars.resize(static_cast<size_t>(rows));
        for (quint8& ch : c.chars)
            ch = static_cast<quint8>(_randint(0, nchars - 1));
    }
    _glyphs.clear();
    _glyphs.reserve(nchars * 13);
}

const QPixmap& BurninOverlay::_glyph_pixmap(int char_index, int level)
{
    const quint32 key = (quint32(char_index) << 8) | quint32(level);
    auto it = _glyphs.constFind(key);
    if (it != _glyphs.constEnd())
        return *it;
    QImage img(CELL, CELL, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter gp(&img);
        gp.setFont(_matrix_font);
        gp.setPen(level == 255 ? QColor(210, 255, 210) : QColor(int(0.15 * level), level, int(0.25 * level)));
        gp.drawText(0, CELL - 3, QString(MATRIX_CHARS.at(char_index)));
    }
    return *_glyphs.insert(key, QPixmap::fromImage(img));
}

void BurninOverlay::_draw_matrix(QPainter& p, const QSize& size)
{
    _ensure_matrix_state(size);
    const int nchars = static_cast<int>(MATRIX_CHARS.size());
    for (int col = 0; col < _cols; ++col) {
        Column& c = _columns[static_cast<size_t>(col)];
        const int x = col * CELL;
        const int head_row = static_cast<int>(c.head);  // towards zero
        // Only the part of the trail that lies on rows 0 .. rows-1.
        const int k_first = std::max(0, head_row - (_rows - 1));
        const int k_last = std::min(c.trail - 1, head_row);
        for (int k = k_first; k <= k_last; ++k) {
            const int row = head_row - k;
            int level = 255;
            if (k > 0) {
                const int raw = std::max(16, static_cast<int>(60.0 + 180.0 * (1.0 - double(k) / c.trail)));
                level = raw / 16 * 16;
            }
            p.drawPixmap(x, row * CELL, _glyph_pixmap(c.chars[static_cast<size_t>(row)], level));
        }
        c.head += c.speed;
        if (static_cast<int>(c.head) - c.trail > _rows) {
            c.head = _uniform(-_rows / 2.0, 0.0);
            c.speed = _uniform(0.06, 0.2);
            c.trail = _randint(_rows / 2, _rows);
        }
        if (_uniform(0.0, 1.0) < 0.12)
            c.chars[static_cast<size_t>(_randint(0, _rows - 1))] = static_cast<quint8>(_randint(0, nchars - 1));
    }
}

void BurninOverlay::_ensure_rain_state(const QSize& size)
{
    if (size == _rain_size)
        return;
    _rain_size = size;
    const int w = size.width();
    const int h = size.height();
    _streaks.resize(static_cast<size_t>(std::max(24, w / 26)));
    for (Streak& s : _streaks) {
        s.x = _randint(0, w);
        s.y = _uniform(-h, h);
        s.speed = _uniform(7.0, 20.0);
        s.length = _randint(STREAK_MIN, STREAK_MAX);
        s.width = _uniform(1.4, 3.0);
    }
    _beads.resize(static_cast<size_t>(std::max<qint64>(40, qint64(w) * h / 32000)));
    for (Bead& b : _beads) {
        b.x = _randint(0, w);
        b.y = _randint(0, h);
        b.radius = _randint(2, 6);
        b.speed = _uniform(0.15, 0.5);
    }
}

void BurninOverlay::_draw_rain(QPainter& p, const QSize& size)
{
    _ensure_rain_state(size);
    const int w = size.width();
    const int h = size.height();
    // Brushes are made once; setBrush then only shares them.
    static const QBrush bead_brush(QColor(120, 160, 210, 70));
    static const QBrush highlight_brush(QColor(235, 246, 255, 170));
    static const QBrush drop_brush(QColor(225, 242, 255, 220));

    p.fillRect(QRect(QPoint(0, 0), size), QColor(8, 12, 22));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);

    for (Bead& b : _beads) {
        const double r = b.radius;
        p.setBrush(bead_brush);
        p.drawEllipse(QPointF(b.x, b.y), r, r);
        p.setBrush(highlight_brush);
        p.drawEllipse(QPointF(b.x - 0.3 * r, b.y - 0.35 * r), 0.32 * r, 0.32 * r);
        b.y += b.speed;
        if (b.y - b.radius > h) {
            b.x = _randint(0, w);
            b.radius = _randint(2, 6);
            b.y = -b.radius;
        }
    }
    for (Streak& s : _streaks) {
        const double top = s.y - s.length;
        p.setBrushOrigin(QPointF(0.0, top));
        p.setBrush(_streak_brushes[static_cast<size_t>(s.length - STREAK_MIN)]);
        p.drawRect(QRectF(s.x, top, s.width, s.length));
        p.setBrush(drop_brush);
        p.drawEllipse(QPointF(s.x + s.width / 2.0, s.y), 0.95 * s.width, 1.4 * s.width);
        s.y += s.speed;
        if (s.y - s.length > h) {
            s.x = _randint(0, w);
            s.y = _uniform(-0.3 * h, 0.0);
            s.speed = _uniform(7.0, 20.0);
            s.length = _randint(STREAK_MIN, STREAK_MAX);
            s.width = _uniform(1.4, 3.0);
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setBrushOrigin(QPointF(0.0, 0.0));
    p.setRenderHint(QPainter::Antialiasing, false);
}

void BurninOverlay::_draw_wave(QPainter& p, const QSize& size)
{
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    const double t = double(_frame) * 0.05;
    const int mid = h / 2;
    for (int x = 0; x < w; x += 2) {
        const int y = static_cast<int>(h / 2.0 + std::sin(0.02 * x + t) * 0.3 * h
                                       + std::sin(0.04 * x + 1.5 * t) * 0.1 * h);
        const double hue = std::fmod(double(x) / w * 360.0 + 2.0 * double(_frame), 360.0);
        const QColor c = QColor::fromHsvF(static_cast<float>(hue / 360.0), 1.0f, 1.0f);
        // A one-pixel vertical line from the middle to y, both ends included.
        const int top = std::min(mid, y);
        const int bottom = std::max(mid, y);
        p.fillRect(QRect(x, top, 1, bottom - top + 1), c);
    }
}
