#include "zandrel_pro/ui/alert_overlay.h"

#include "zandrel/datadirs.h"
#include "zandrel/detached.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/ui/link_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

ZANDREL_LOG_CATEGORY(lc_alert, "zandrel.pro.alert_overlay")

using alert::AlertMessage;
using alert::Severity;

namespace {

const char* const HEADING_STYLE =
    "color: #ffffff; font-family: Inter, sans-serif; font-size: 20px; font-weight: bold; background: transparent;";
const char* const CLOSE_STYLE =
    "QPushButton { color: #8070b0; background: transparent; border: none; font-size: 14px; font-weight: bold; }"
    "QPushButton:hover { color: #ffffff; }";
const char* const SUBTITLE_STYLE =
    "color: #8070b0; font-family: Inter, sans-serif; font-size: 13px; background: transparent;";
const char* const COMPACT_HEADING_STYLE =
    "color: #ffffff; font-family: Inter, sans-serif; font-size: 16px; font-weight: bold; background: transparent;";
const char* const COMPACT_SUBTITLE_STYLE =
    "color: #8070b0; font-family: Inter, sans-serif; font-size: 11px; background: transparent;";

// Pixels kept between a toast and a value it must not hide.
constexpr int CLEARANCE = 4;

}  // namespace

namespace alert_overlay {

const char* const PLAYERS[3] = {"pw-play", "paplay", "aplay"};

namespace {

// The alarm timers (its children) and the live critical toasts, per key.
// A child of the application: it goes with it, timers and all.
class Registry : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QTimer*> timers;
    // Held as QObject: the entry is looked at while its toast is inside
    // ~QWidget, where it is no AlertOverlay any more.
    QHash<QString, QPointer<QObject>> overlays;
};

QPointer<Registry> g_registry;
QString g_sound_dir;
ValueRects g_value_rects;

Registry* registry()
{
    if (!g_registry)
        g_registry = new Registry(QCoreApplication::instance());
    return g_registry;
}

// Stops the key's alarm when `value` is present and cooled below the
// hysteresis line; true when a loop stopped.
bool cool_down(const QString& key, std::optional<double> value, double crit)
{
    return value && *value < crit - CRIT_HYSTERESIS && stop_crit_loop(key);
}

}  // namespace

void set_value_rects(ValueRects rects)
{
    g_value_rects = std::move(rects);
}

int toast_width(int screen_width)
{
    return std::clamp(screen_width - 2 * MARGIN, 0, WIDTH);
}

std::optional<QPoint> free_spot(const QRect& screen, const QSize& size, const QList<QRect>& values)
{
    const QPoint usual(screen.x() + screen.width() - size.width() - MARGIN, screen.y() + TOP);
    // Places beside each value and along the screen's edges, the usual spot
    // first among equals.
    QList<int> xs{usual.x(), screen.x() + MARGIN};
    QList<int> ys{usual.y(), screen.y() + CLEARANCE, screen.y() + screen.height() - size.height()};
    for (const QRect& v : values) {
        xs << v.left() - CLEARANCE - size.width() << v.right() + 1 + CLEARANCE;
        ys << v.top() - CLEARANCE - size.height() << v.bottom() + 1 + CLEARANCE;
    }
    std::optional<QPoint> best;
    long long best_distance = 0;
    for (int x : std::as_const(xs)) {
        for (int y : std::as_const(ys)) {
            const QRect place(QPoint(x, y), size);
            if (!screen.contains(place))
                continue;
            const QRect clear = place.adjusted(-CLEARANCE + 1, -CLEARANCE + 1, CLEARANCE - 1, CLEARANCE - 1);
            if (std::any_of(values.begin(), values.end(), [&](const QRect& v) { return v.intersects(clear); }))
                continue;
            const long long dx = x - usual.x();
            const long long dy = y - usual.y();
            const long long d = dx * dx + dy * dy;
            if (!best || d < best_distance) {
                best = QPoint(x, y);
                best_distance = d;
            }
        }
    }
    return best;
}

QColor colour(Severity severity)
{
    return QColor(severity == Severity::CRIT ? "#e03030" : "#e07b00");
}

QList<AlertMessage> process_reading(alert::AlertManager& manager, const SensorReading& r, QScreen* screen)
{
    // An unavailable temperature is absent: it neither raises nor ends an
    // alarm, and does not count as the sensor having cooled.
    using reading::value;
    const QList<AlertMessage> alerts = manager.check(value(r.cpu_t), value(r.gpu_t), value(r.gpu_f), value(r.cpu_u),
                                                     value(r.mem), value(r.gpu_vram));
    for (const QString& key : sync_crit_state(value(r.cpu_t), value(r.gpu_t), manager.CPU_CRIT, manager.GPU_CRIT))
        manager.rearm(key);
    for (const AlertMessage& m : alerts)
        AlertOverlay::show_alert(m, screen);
    return alerts;
}

QStringList sync_crit_state(std::optional<double> cpu_t, std::optional<double> gpu_t, double cpu_crit,
                            double gpu_crit)
{
    QStringList stopped;
    if (cool_down(QStringLiteral("cpu_temp"), cpu_t, cpu_crit))
        stopped << QStringLiteral("cpu_temp");
    if (cool_down(QStringLiteral("gpu_temp"), gpu_t, gpu_crit))
        stopped << QStringLiteral("gpu_temp");
    return stopped;
}

void sync_throttle_state(bool is_throttling)
{
    if (!is_throttling)
        stop_crit_loop(QStringLiteral("throttle"));
}

void start_crit_loop(const QString& key)
{
    Registry* reg = registry();
    if (reg->timers.contains(key))
        return;
    auto* timer = new QTimer(reg);
    timer->setInterval(CRIT_LOOP_MS);
    QObject::connect(timer, &QTimer::timeout, reg, [] { play_wav(ALARM_VOLUME); });
    timer->start();
    reg->timers.insert(key, timer);
    play_wav(ALARM_VOLUME);
}

bool stop_crit_loop(const QString& key)
{
    Registry* reg = registry();
    QTimer* timer = reg->timers.take(key);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    if (const QPointer<QObject> toast = reg->overlays.take(key))
        static_cast<AlertOverlay*>(toast.data())->_fade_out();
    return timer != nullptr;
}

void cleanup_crit_registry(const QString& key, const QObject* overlay)
{
    Registry* reg = registry();
    const auto it = reg->overlays.constFind(key);
    // A toast on its way out is already null here; only a newer live toast
    // keeps the entry.
    if (it != reg->overlays.constEnd() && (it->isNull() || it->data() == overlay))
        reg->overlays.remove(key);
}

QTimer* crit_timer(const QString& key)
{
    return registry()->timers.value(key);
}

AlertOverlay* crit_overlay(const QString& key)
{
    return static_cast<AlertOverlay*>(registry()->overlays.value(key).data());
}

QString play_wav(double volume)
{
    const QString dir = sound_path();
    if (dir.isEmpty())
        return {};  // no data folder, no sound
    const QByteArray file = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(SOUND_FILE));
    // Players are programs of the host: they get its library paths back
    // when we run from the package.
    const QByteArrayList env = link_utils::host_env();
    for (const char* player : PLAYERS) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (exe.isEmpty())
            continue;
        QByteArrayList argv{QByteArray(player)};
        if (std::strcmp(player, "paplay") == 0)
            argv << "--volume=" + numtext::integer(static_cast<long long>(volume * 65536)).toLatin1();
        argv << file;
        const detached::Started s = detached::spawn(QFile::encodeName(exe), argv, env);
        if (s.pid > 0) {
            detached::reap_later(s.pid);
            return QString::fromLatin1(player);
        }
        qCDebug(lc_alert) << "could not start" << exe << std::strerror(s.error);
    }
    return {};
}

QString sound_path()
{
    return g_sound_dir.isEmpty() ? datadirs::pro_path(QStringLiteral("sounds")) : g_sound_dir;
}

void set_sound_dir(const QString& dir)
{
    g_sound_dir = dir;
}

}  // namespace alert_overlay

QSet<AlertOverlay*> AlertOverlay::_active;

AlertOverlay::AlertOverlay(const AlertMessage& message, bool compact)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint)
    , _colour(alert_overlay::colour(message.severity))
    , _compact(compact)
    , _severity(message.severity)
    , _sensor(message.sensor)
{
    _active.insert(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(alert_overlay::WIDTH);
    _build_ui(message);
}

AlertOverlay::~AlertOverlay()
{
    _active.remove(this);
}

void AlertOverlay::_build_ui(const AlertMessage& message)
{
    auto* root = new QVBoxLayout(this);
    if (_compact)
        root->setContentsMargins(12, alert_overlay::COMPACT_BAND + 5, 10, 6);
    else
        root->setContentsMargins(16, alert_overlay::BAND + 12, 16, 14);
    root->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setText(message.text);
    heading->setWordWrap(true);
    heading->setStyleSheet(QLatin1String(_compact ? COMPACT_HEADING_STYLE : HEADING_STYLE));
    row->addWidget(heading, 1);
    auto* subtitle = new QLabel(QStringLiteral("Zandrel Pro alert"), this);
    if (_compact) {
        subtitle->setStyleSheet(QLatin1String(COMPACT_SUBTITLE_STYLE));
        row->addWidget(subtitle, 0, Qt::AlignVCenter);
    }

    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setFixedSize(22, 22);
    close->setCursor(Qt::PointingHandCursor);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet(QLatin1String(CLOSE_STYLE));
    connect(close, &QPushButton::clicked, this, &AlertOverlay::_dismiss);
    row->addWidget(close, 0, _compact ? Qt::AlignVCenter : Qt::AlignTop);
    root->addLayout(row);

    if (!_compact) {
        subtitle->setStyleSheet(QLatin1String(SUBTITLE_STYLE));
        root->addWidget(subtitle);
    }
}

AlertOverlay* AlertOverlay::show_alert(const AlertMessage& message, QScreen* screen)
{
    using namespace alert_overlay;
    if (message.severity == Severity::CRIT)
        if (AlertOverlay* live = crit_overlay(message.sensor))
            return live;

    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect();
    const int width = screen ? toast_width(g.width()) : WIDTH;
    auto make = [&](bool compact) {
        auto* t = new AlertOverlay(message, compact);
        t->setFixedWidth(width);
        // The height the wrapped heading needs at this width (a size hint
        // would wrap it for a narrower guess and leave blank space).
        t->ensurePolished();
        t->resize(width, t->heightForWidth(width));
        return t;
    };

    // Where it hides no value: the full toast, else a compact one, else
    // the usual spot whatever lies there.
    auto* toast = make(false);
    const QList<QRect> values = g_value_rects && screen ? g_value_rects(screen) : QList<QRect>();
    std::optional<QPoint> spot = free_spot(g, toast->size(), values);
    if (!spot && !values.isEmpty()) {
        auto* small = make(true);
        spot = free_spot(g, small->size(), values);
        if (spot) {
            delete toast;
            toast = small;
        } else {
            delete small;
        }
    }
    const int end_x = spot ? spot->x() : g.x() + g.width() - toast->width() - MARGIN;
    const int y = spot ? spot->y() : g.y() + TOP;
    const int start_x = g.x() + g.width();
    if (screen)
        toast->setScreen(screen);
    toast->move(start_x, y);
    toast->show();

    toast->_slide_anim = new QPropertyAnimation(toast, "pos", toast);
    toast->_slide_anim->setDuration(SLIDE_MS);
    toast->_slide_anim->setStartValue(QPoint(start_x, y));
    toast->_slide_anim->setEndValue(QPoint(end_x, y));
    toast->_slide_anim->setEasingCurve(QEasingCurve::Linear);
    toast->_slide_anim->start();

    if (message.severity == Severity::CRIT) {
        registry()->overlays.insert(message.sensor, toast);
        const QString key = message.sensor;
        connect(toast, &QObject::destroyed, registry(),
                [key](QObject* gone) { cleanup_crit_registry(key, gone); });
        start_crit_loop(key);
    } else {
        play_wav(CHIME_VOLUME);
        toast->_display_timer = new QTimer(toast);
        toast->_display_timer->setSingleShot(true);
        toast->_display_timer->setInterval(WARN_DISPLAY_MS);
        connect(toast->_display_timer, &QTimer::timeout, toast, &AlertOverlay::_fade_out);
        toast->_display_timer->start();
    }
    return toast;
}

void AlertOverlay::_fade_out()
{
    // A toast already on its way out (dismissed, then its alarm stopped, or
    // the other way round) is not faded and closed a second time.
    if (_fading)
        return;
    _fading = true;
    _fade_anim = new QPropertyAnimation(this, "windowOpacity", this);
    _fade_anim->setDuration(alert_overlay::FADE_MS);
    _fade_anim->setStartValue(1.0);
    _fade_anim->setEndValue(0.0);
    connect(_fade_anim, &QPropertyAnimation::finished, this, &QWidget::close);
    _fade_anim->start();
}

void AlertOverlay::_dismiss()
{
    _fade_out();
}

void AlertOverlay::mousePressEvent(QMouseEvent*)
{
    _dismiss();
}

void AlertOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), alert_overlay::RADIUS, alert_overlay::RADIUS);
    p.fillPath(card, QColor(alert_overlay::BG));
    p.setClipPath(card);
    p.fillRect(QRect(0, 0, width(), _compact ? alert_overlay::COMPACT_BAND : alert_overlay::BAND), _colour);
}
