#include "zandrel_pro/burnin_overlay.h"

#include "zandrel_pro/burnin_config.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

const QString BurninOverlay::MATRIX_CHARS = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*+=<>/\\|");

BurninOverlay::BurninOverlay(QWidget* main_window, const QString& animation, int duration_seconds,
                             const overlay_life::Timings& timings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _main_window(main_window),
      _animation(burnin_config::ANIMATIONS.contains(animation) ? animation : QStringLiteral("matrix")),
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
    overlay_life::place_and_show(this, _main_window);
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
