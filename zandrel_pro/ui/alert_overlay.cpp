#include "zandrel_pro/ui/alert_overlay.h"

#include "zandrel/datadirs.h"
#include "zandrel/detached.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/ui/link_utils.h"

#include <QApplication>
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
const char* const MORE_STYLE =
    "color: #d8d0ff; font-family: Inter, sans-serif; font-size: 13px; background: transparent;";
const char* const COMPACT_MORE_STYLE =
    "color: #d8d0ff; font-family: Inter, sans-serif; font-size: 11px; background: transparent;";

// Pixels kept between a toast and a value it must not hide.
constexpr int CLEARANCE = 4;

}  // namespace

namespace alert_overlay {

const char* const PLAYERS[3] = {"pw-play", "paplay", "aplay"};

namespace {

// Whether `w` is a toast or lies on one.
bool on_a_toast(const QWidget* w)
{
    return qobject_cast<const AlertOverlay*>(w->window()) != nullptr;
}

// The alarm timers (its children), the live critical toasts per key, and
// the toasts in the order they came. A child of the application: it goes
// with it, timers and all.
//
// While a toast lives it watches the program's widgets: anything of the
// program moving, changing size, showing or hiding (the window going full
// screen, a panel laid out anew, a card opening) places the toasts again,
// once that settles.
class Registry : public QObject {
public:
    explicit Registry(QObject* parent) : QObject(parent)
    {
        again.setSingleShot(true);
        again.setInterval(PLACE_AGAIN_MS);
        connect(&again, &QTimer::timeout, this, [] { place_again(); });
        turns.setInterval(TURN_MS);
        connect(&turns, &QTimer::timeout, this, [] { next_turn(); });
    }

    QHash<QString, QTimer*> timers;
    // Held as QObject: the entry is looked at while its toast is inside
    // ~QWidget, where it is no AlertOverlay any more.
    QHash<QString, QPointer<QObject>> overlays;
    QList<QPointer<AlertOverlay>> toasts;
    QTimer again;
    // Runs while toasts wait for room: each tick is the next turn.
    QTimer turns;
    quint64 turn = 0;
    quint64 arrivals = 0;
    // The toast that comes now (it slides in).
    QPointer<AlertOverlay> arriving;

    void watch(bool on)
    {
        if (on == _watching)
            return;
        _watching = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched->isWidgetType() && !on_a_toast(static_cast<QWidget*>(watched)) && !again.isActive())
                again.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Long enough for a layout to settle after the change that started it.
    static constexpr int PLACE_AGAIN_MS = 30;
    bool _watching = false;
};

QPointer<Registry> g_registry;
QString g_sound_dir;
ObstacleSource g_obstacles;

Registry* registry()
{
    if (!g_registry)
        g_registry = new Registry(QCoreApplication::instance());
    return g_registry;
}

// Whether `r`, grown by the clearance, touches any of `rects`.
bool meets(const QRect& r, const QList<QRect>& rects)
{
    const QRect clear = r.adjusted(-CLEARANCE + 1, -CLEARANCE + 1, CLEARANCE - 1, CLEARANCE - 1);
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& v) { return v.intersects(clear); });
}

// Stops the key's alarm when `value` is present and cooled below the
// hysteresis line; true when a loop stopped.
bool cool_down(const QString& key, std::optional<double> value, double crit)
{
    return value && *value < crit - CRIT_HYSTERESIS && stop_crit_loop(key);
}

}  // namespace

void set_obstacles(ObstacleSource source)
{
    g_obstacles = std::move(source);
}

int toast_width(int screen_width)
{
    return std::clamp(screen_width - 2 * MARGIN, 0, WIDTH);
}

std::optional<QPoint> free_spot(const QRect& screen, const QSize& size, const QList<QRect>& values)
{
    // (`values`: whatever must stay visible.)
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
            if (meets(place, values))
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

namespace {

// How many of `names` the place cuts: covers in part, so that a line of
// text peeks out beside it (wholly covered or missed names do not count).
int names_cut(const QRect& place, const QList<QRect>& names)
{
    int cut = 0;
    for (const QRect& n : names) {
        const QRect over = n.intersected(place);
        const double part = n.isEmpty() ? 0.0 : double(over.width()) * over.height() / (double(n.width()) * n.height());
        if (part > 0.05 && part < 0.95)
            ++cut;
    }
    return cut;
}

// A place over names that hides none of `must`: the fewest names cut, then
// the nearest the usual spot; none when every place meets `must`.
std::optional<QPoint> spot_over_names(const QRect& screen, const QSize& size, const QList<QRect>& must,
                                      const QList<QRect>& names)
{
    const QPoint usual(screen.x() + screen.width() - size.width() - MARGIN, screen.y() + TOP);
    QList<int> xs{usual.x(), screen.x() + MARGIN};
    QList<int> ys{usual.y(), screen.y() + CLEARANCE, screen.y() + screen.height() - size.height()};
    for (const QRect& v : must) {
        xs << v.left() - CLEARANCE - size.width() << v.right() + 1 + CLEARANCE;
        ys << v.top() - CLEARANCE - size.height() << v.bottom() + 1 + CLEARANCE;
    }
    // Level with a name, or covering it from its top or its bottom.
    for (const QRect& n : names)
        ys << n.top() << n.bottom() + 1 - size.height() << n.center().y() - size.height() / 2;
    std::optional<QPoint> best;
    std::pair<int, long long> best_score;
    for (int x : std::as_const(xs)) {
        for (int y : std::as_const(ys)) {
            const QRect place(QPoint(x, y), size);
            if (!screen.contains(place) || meets(place, must))
                continue;
            const long long dx = x - usual.x();
            const long long dy = y - usual.y();
            const std::pair<int, long long> score{names_cut(place, names), dx * dx + dy * dy};
            if (!best || score < best_score) {
                best = QPoint(x, y);
                best_score = score;
            }
        }
    }
    return best;
}

}  // namespace

namespace {

// A compact toast over names that cuts some of them across their lines
// grows up or down over them (staying clear of `must`), so that no strip of
// a line's letters shows at its edge.
Place covering(Place p, const QSize& size, const QRect& screen, const QList<QRect>& must, const QList<QRect>& names)
{
    QRect r(p.at, size);
    for (const QRect& n : names) {
        const QRect over = n.intersected(r);
        if (over.isEmpty() || (over.top() == n.top() && over.bottom() == n.bottom()))
            continue;
        const QRect grown = r.united(QRect(r.left(), n.top(), r.width(), n.height()));
        if (screen.contains(grown) && !meets(grown, must))
            r = grown;
    }
    p.at = r.topLeft();
    p.height = r.height();
    return p;
}

}  // namespace

Place place_toast(const QRect& screen, const std::function<QSize(bool, int)>& size_of, const Obstacles& obstacles,
                  const QList<QRect>& cards)
{
    const QList<QRect> all = obstacles.values + obstacles.names + cards;
    const QList<QRect> must = obstacles.values + cards;
    const int full_width = toast_width(screen.width());
    // Compact widths, lowest toast first (a wider one may take its heading
    // on fewer lines), the narrowest among equally low ones.
    QList<int> compact_widths{full_width};
    const int wide = std::clamp(screen.width() - 2 * MARGIN, 0, COMPACT_WIDEST);
    if (wide > full_width)
        compact_widths << wide;
    for (int w : COMPACT_WIDTHS)
        if (w < full_width)
            compact_widths << w;
    QHash<int, int> height_at;
    for (int w : std::as_const(compact_widths))
        height_at[w] = size_of(true, w).height();
    std::stable_sort(compact_widths.begin(), compact_widths.end(), [&](int a, int b) {
        return std::pair(height_at[a], a) < std::pair(height_at[b], b);
    });

    const auto try_form = [&](bool compact, int width, const QList<QRect>& avoid) -> std::optional<Place> {
        const QSize size = size_of(compact, width);
        if (const std::optional<QPoint> at = free_spot(screen, size, avoid))
            return Place{*at, compact, width};
        return std::nullopt;
    };
    if (const auto p = try_form(false, full_width, all))
        return *p;
    for (int w : std::as_const(compact_widths))
        if (const auto p = try_form(true, w, all))
            return *p;
    for (int w : std::as_const(compact_widths)) {
        const QSize size = size_of(true, w);
        if (const std::optional<QPoint> at = spot_over_names(screen, size, must, obstacles.names))
            return covering(Place{*at, true, w}, size, screen, must, obstacles.names);
    }
    // Nowhere free: along the bottom edge, over the status band, unless a
    // card waits there; then where it hides no card.
    const int width = compact_widths.first();
    const QSize size = size_of(true, width);
    const QPoint bottom(screen.x() + screen.width() - size.width() - MARGIN, screen.y() + screen.height() - size.height());
    if (!meets(QRect(bottom, size), cards))
        return covering(Place{bottom, true, width, false}, size, screen, cards, obstacles.names);
    if (const std::optional<QPoint> at = free_spot(screen, size, cards))
        return Place{*at, true, width, false};
    return Place{bottom, true, width, false};
}

QList<QRect> waiting_cards(const QScreen* screen)
{
    QList<QRect> out;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || on_a_toast(w) || w->windowModality() == Qt::NonModal)
            continue;
        const QRect r = w->frameGeometry();
        if (!screen || screen->geometry().intersects(r))
            out << r;
    }
    return out;
}

namespace {

// The toasts of one screen in turn order: the critical ones, then the
// warnings; within each, the newest first, turned `turn` places on.
QList<AlertOverlay*> turn_order(const QList<AlertOverlay*>& toasts, quint64 turn)
{
    QList<AlertOverlay*> out;
    for (const Severity severity : {Severity::CRIT, Severity::WARN}) {
        QList<AlertOverlay*> group;
        for (AlertOverlay* t : toasts)
            if (t->severity() == severity)
                group << t;
        if (group.isEmpty())
            continue;
        std::stable_sort(group.begin(), group.end(),
                         [](const AlertOverlay* a, const AlertOverlay* b) { return a->arrival() > b->arrival(); });
        std::rotate(group.begin(), group.begin() + qsizetype(turn % quint64(group.size())), group.end());
        out += group;
    }
    return out;
}

}  // namespace

void next_turn()
{
    ++registry()->turn;
    place_again();
}

QString more_line(const QStringList& waiting_texts)
{
    if (waiting_texts.isEmpty())
        return {};
    QStringList names;
    for (const QString& text : waiting_texts) {
        const qsizetype colon = text.indexOf(QLatin1String(": "));
        names << (colon > 0 ? text.left(colon) : text);
    }
    return QStringLiteral("+") + numtext::integer(waiting_texts.size()) + QStringLiteral(" more: ")
        + names.join(QStringLiteral(" · "));
}

void place_again()
{
    Registry* reg = registry();
    reg->again.stop();
    reg->toasts.removeAll(nullptr);
    // A fading toast stays where it is until it is gone.
    QHash<QScreen*, QList<AlertOverlay*>> by_screen;
    QList<QScreen*> screens;
    for (const QPointer<AlertOverlay>& t : std::as_const(reg->toasts)) {
        if (t->fading())
            continue;
        if (!by_screen.contains(t->target_screen()))
            screens << t->target_screen();
        by_screen[t->target_screen()] << t.data();
    }
    bool waits = false;
    for (QScreen* screen : std::as_const(screens)) {
        const QList<AlertOverlay*> order = turn_order(by_screen.value(screen), reg->turn);
        // The first one's line of those that wait changes its size, and so
        // what fits after it: placed again until the line holds.
        QList<AlertOverlay*> waiting;
        QString line;
        for (int round = 0; round < 3; ++round) {
            for (AlertOverlay* t : order)
                t->_set_more(t == order.first() ? line : QString());
            QList<QRect> taken;
            waiting.clear();
            for (AlertOverlay* t : order) {
                if (t->_place(t == reg->arriving, taken, t == order.first()))
                    taken << QRect(t->_slide_anim && t->_slide_anim->state() == QAbstractAnimation::Running
                                       ? t->_slide_anim->endValue().toPoint()
                                       : t->pos(),
                                   t->size());
                else
                    waiting << t;
            }
            QStringList texts;
            for (const AlertOverlay* t : std::as_const(waiting))
                texts << t->text();
            const QString want = more_line(texts);
            if (want == line)
                break;
            line = want;
        }
        for (AlertOverlay* t : order) {
            if (waiting.contains(t))
                t->hide();
            else if (t->isHidden())
                t->show();
        }
        waits = waits || !waiting.isEmpty();
    }
    if (!waits)
        reg->turns.stop();
    else if (!reg->turns.isActive())
        reg->turns.start();
    reg->watch(!reg->toasts.isEmpty());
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
    // What shows speaks of this reading's temperatures.
    bool changed = false;
    for (AlertOverlay* t : AlertOverlay::active()) {
        const std::optional<double> now = t->sensor() == QLatin1String("cpu_temp")   ? value(r.cpu_t)
                                          : t->sensor() == QLatin1String("gpu_temp") ? value(r.gpu_t)
                                                                                     : std::nullopt;
        if (now && !t->fading() && t->follow(*now))
            changed = true;
    }
    if (changed)
        registry()->again.start();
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
    , _severity(message.severity)
    , _sensor(message.sensor)
{
    _active.insert(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(alert_overlay::WIDTH);
    _build_ui(message);
    _set_form(compact);
}

AlertOverlay::~AlertOverlay()
{
    _active.remove(this);
    // The toast it covered, if any, shows again.
    if (alert_overlay::g_registry && !QCoreApplication::closingDown())
        alert_overlay::g_registry->again.start();
}

void AlertOverlay::_build_ui(const AlertMessage& message)
{
    _root = new QVBoxLayout(this);
    _root->setSpacing(6);
    _row = new QHBoxLayout;
    _row->setSpacing(8);
    _heading = new QLabel(this);
    _heading->setTextFormat(Qt::PlainText);
    _heading->setText(message.text);
    _heading->setWordWrap(true);
    _row->addWidget(_heading, 1);
    _subtitle = new QLabel(QStringLiteral("Zandrel Pro alert"), this);
    _more = new QLabel(this);
    _more->setTextFormat(Qt::PlainText);
    _more->setWordWrap(true);
    _more->hide();
    _close = new QPushButton(QStringLiteral("✕"), this);
    _close->setFixedSize(22, 22);
    _close->setCursor(Qt::PointingHandCursor);
    _close->setFocusPolicy(Qt::NoFocus);
    _close->setStyleSheet(QLatin1String(CLOSE_STYLE));
    connect(_close, &QPushButton::clicked, this, &AlertOverlay::_dismiss);
    _row->addWidget(_close, 0, Qt::AlignTop);
    _root->addLayout(_row);
    _root->addWidget(_subtitle);
    _root->addWidget(_more);
}

QString AlertOverlay::text() const
{
    return _heading->text();
}

QString AlertOverlay::more() const
{
    return _more->text();
}

bool AlertOverlay::follow(double celsius)
{
    const QString now = alert::message_text(_sensor, _severity, celsius);
    if (now.isEmpty() || now == _heading->text())
        return false;
    _heading->setText(now);
    return true;
}

void AlertOverlay::_set_more(const QString& line)
{
    if (line != _more->text())
        _more->setText(line);
    _more->setVisible(!line.isEmpty());
    // A compact toast has one line: the waiting ones take the subtitle's
    // place beside the text.
    _subtitle->setVisible(!(_compact && !line.isEmpty()));
}

void AlertOverlay::_set_form(bool compact)
{
    _compact = compact;
    _root->removeWidget(_subtitle);
    _root->removeWidget(_more);
    _row->removeWidget(_subtitle);
    _row->removeWidget(_more);
    _row->removeWidget(_close);
    if (compact) {
        _root->setContentsMargins(12, alert_overlay::COMPACT_BAND + 5, 10, 6);
        _heading->setStyleSheet(QLatin1String(COMPACT_HEADING_STYLE));
        _subtitle->setStyleSheet(QLatin1String(COMPACT_SUBTITLE_STYLE));
        _more->setStyleSheet(QLatin1String(COMPACT_MORE_STYLE));
        _row->addWidget(_subtitle, 0, Qt::AlignVCenter);
        _row->addWidget(_more, 0, Qt::AlignVCenter);
        _row->addWidget(_close, 0, Qt::AlignVCenter);
    } else {
        _root->setContentsMargins(16, alert_overlay::BAND + 12, 16, 14);
        _heading->setStyleSheet(QLatin1String(HEADING_STYLE));
        _subtitle->setStyleSheet(QLatin1String(SUBTITLE_STYLE));
        _more->setStyleSheet(QLatin1String(MORE_STYLE));
        _row->addWidget(_close, 0, Qt::AlignTop);
        _root->addWidget(_subtitle);
        _root->addWidget(_more);
    }
    _more->setWordWrap(!compact);
    _set_more(_more->text());
    update();
}

QSize AlertOverlay::_size_for(bool compact, int width)
{
    _set_form(compact);
    setFixedWidth(width);
    // The height the wrapped heading needs at this width (a size hint would
    // wrap it for a narrower guess and leave blank space).
    ensurePolished();
    // Laid out now, so the toast's least size is this form's, not the
    // last one's.
    _root->invalidate();
    _root->activate();
    return QSize(width, heightForWidth(width));
}

bool AlertOverlay::_place(bool arriving, const QList<QRect>& taken, bool must)
{
    using namespace alert_overlay;
    QScreen* screen = _screen ? _screen.data() : QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect(QPoint(0, 0), QSize(WIDTH + 2 * MARGIN, 600));
    const Obstacles obstacles = g_obstacles && screen ? g_obstacles(screen) : Obstacles{};
    const Place p = place_toast(g, [this](bool compact, int width) { return _size_for(compact, width); }, obstacles,
                                waiting_cards(screen) + taken);
    if (!p.clear && !must)
        return false;
    QSize size = _size_for(p.compact, p.width);
    size.setHeight(std::max(size.height(), p.height));
    resize(size);
    const bool sliding = _slide_anim && _slide_anim->state() == QAbstractAnimation::Running;
    if (arriving) {
        const QPoint start(g.x() + g.width(), p.at.y());
        move(start);
        if (!_slide_anim) {
            _slide_anim = new QPropertyAnimation(this, "pos", this);
            _slide_anim->setDuration(SLIDE_MS);
            _slide_anim->setEasingCurve(QEasingCurve::Linear);
        }
        _slide_anim->setStartValue(start);
        _slide_anim->setEndValue(p.at);
        _slide_anim->start();
    } else if (sliding) {
        // Still sliding in: on to the new place, from where it is.
        _slide_anim->stop();
        move(p.at);
    } else if (pos() != p.at) {
        move(p.at);
    }
    return true;
}

AlertOverlay* AlertOverlay::show_alert(const AlertMessage& message, QScreen* screen)
{
    using namespace alert_overlay;
    if (message.severity == Severity::CRIT)
        if (AlertOverlay* live = crit_overlay(message.sensor))
            return live;

    if (!screen)
        screen = QGuiApplication::primaryScreen();
    auto* toast = new AlertOverlay(message);
    toast->_screen = screen;
    if (screen)
        toast->setScreen(screen);
    Registry* reg = registry();
    // A warning of the same sensor is said again by the new toast.
    for (const QPointer<AlertOverlay>& older : std::as_const(reg->toasts))
        if (older && !older->fading() && older->_sensor == message.sensor && older->_severity == Severity::WARN)
            older->_fade_out();
    toast->_seq = ++reg->arrivals;
    reg->toasts.append(toast);
    reg->watch(true);
    // The newest leads its severity's turn.
    reg->turn = 0;
    reg->turns.stop();
    reg->arriving = toast;
    place_again();
    reg->arriving = nullptr;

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
    // The toast it covered shows again under it as it fades.
    if (alert_overlay::g_registry)
        alert_overlay::g_registry->again.start();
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
    if (_compact) {
        // Small and often over the status band: every pixel of it painted,
        // so nothing of what lies under its corners shows through.
        p.fillRect(rect(), QColor(alert_overlay::BG));
        p.fillRect(QRect(0, 0, width(), alert_overlay::COMPACT_BAND), _colour);
        return;
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), alert_overlay::RADIUS, alert_overlay::RADIUS);
    p.fillPath(card, QColor(alert_overlay::BG));
    p.setClipPath(card);
    p.fillRect(QRect(0, 0, width(), alert_overlay::BAND), _colour);
}
