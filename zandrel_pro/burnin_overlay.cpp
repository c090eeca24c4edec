/*
 * Draws the burn-in animations on the CPU with QPainter, each frame split into a step and a
 * drawing pass. For each frame _life calls back, _frame goes up and advance() moves the state on,
 * keeps the picture to show and returns the region to repaint. paintEvent() draws that kept
 * picture as often as the window system asks, without moving the animation. _shown_size joins the
 * two passes: a new size repaints everything, and a paint that comes before the first step of its
 * size makes that step itself.
 */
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

namespace {

// The union of many rects, merged pairwise: adding them one by one to a
// region costs the region's size at every step.
QRegion union_of(const std::vector<QRect>& rects)
{
    std::vector<QRegion> level;
    level.reserve(rects.size());
    for (const QRect& r : rects)
        if (!r.isEmpty())
            level.emplace_back(r);
    while (level.size() > 1) {
        std::vector<QRegion> up;
        up.reserve(level.size() / 2 + 1);
        for (size_t i = 0; i + 1 < level.size(); i += 2)
            up.push_back(level[i].united(level[i + 1]));
        // An odd region at the end moves up unmerged, so five regions become 3, then 2, then 1.
        if (level.size() % 2)
            up.push_back(std::move(level.back()));
        level.swap(up);
    }
    return level.empty() ? QRegion() : level.front();
}

}  // namespace

// An unknown name becomes "matrix". Names that are known but have no branch in advance(), such as
// "space", are drawn as the matrix too.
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
                update(advance(size()));
            }),
      _rng(std::random_device{}())
{
    // The widget has no parent to delete it, so closing does; holders need a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt does not clear the background first, so each drawing method must fill the whole region
    // itself.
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
    // Only the wave is computed from _frame, so showing the overlay again restarts its phase,
    // while columns and drops carry on from their state.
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

void BurninOverlay::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    paint_frame(p, size(), event->region());
}

void BurninOverlay::render_frame(QPainter& p, const QSize& size)
{
    // Steps and paints in one call, without a window or _life. _frame is left alone here, so this
    // call does not move the wave's phase.
    advance(size);
    paint_frame(p, size, QRegion(QRect(QPoint(0, 0), size)));
}

QRegion BurninOverlay::advance(const QSize& size)
{
    QRegion changed;
    if (_animation == QLatin1String("rain"))
        changed = _step_rain(size);
    else if (_animation == QLatin1String("wave"))
        changed = _step_wave(size);
    else
        changed = _step_matrix(size);
    // A size change smaller than a cell can leave the matrix grid as it was, and the step would
    // then report only changed cells. The whole frame is returned so that the new edges are
    // painted as well.
    if (size != _shown_size) {
        _shown_size = size;
        return QRegion(QRect(QPoint(0, 0), size));
    }
    return changed;
}

void BurninOverlay::paint_frame(QPainter& p, const QSize& size, const QRegion& region)
{
    if (size != _shown_size)  // painted before the first frame of this size
        advance(size);
    if (_animation == QLatin1String("rain"))
        _draw_rain(p, region);
    else if (_animation == QLatin1String("wave"))
        _draw_wave(p, region);
    else
        _draw_matrix(p, region);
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
    // Division rounds down, so the extra rows make the grid reach past the bottom edge. They also
    // keep rows at 2 or more, so a trail of at least rows / 2 is never 0 and can be divided by.
    const int rows = std::max(1, size.height() / CELL + 2);
    if (cols == _cols && rows == _rows)
        return;
    _cols = cols;
    _rows = rows;
    const int nchars = static_cast<int>(MATRIX_CHARS.size());
    _columns.assign(static_cast<size_t>(cols), Column{});
    for (Column& c : _columns) {
        c.head = _uniform(-rows, rows);
        // In rows per frame: a head stays on one row for about 5 to 17 frames, which is why few
        // cells change at a time.
        c.speed = _uniform(0.06, 0.2);
        c.trail = _randint(rows / 2, rows);
        c.chars.resize(static_cast<size_t>(rows));
        for (quint8& ch : c.chars)
            ch = static_cast<quint8>(_randint(0, nchars - 1));
    }
    _glyphs.clear();
    // Room for 13 levels of each character: 48 to 224 in steps of 16 for the trail, and 255 for
    // the head.
    _glyphs.reserve(nchars * 13);
}

// Draws a glyph on first use and keeps it. The reference points into the hash, so use it before
// another call, which may insert and move the entries.
const QPixmap& BurninOverlay::_glyph_pixmap(int char_index, int level)
{
    // The level fits the low 8 bits, so keys cannot collide: character 3 at level 224 gives 3 *
    // 256 + 224 = 992.
    const quint32 key = (quint32(char_index) << 8) | quint32(level);
    auto it = _glyphs.constFind(key);
    if (it != _glyphs.constEnd())
        return *it;
    QImage img(CELL, CELL, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter gp(&img);
        gp.setFont(_matrix_font);
        // The head is nearly white, the trail green: level 224 gives the colour (33, 224, 56).
        gp.setPen(level == 255 ? QColor(210, 255, 210) : QColor(int(0.15 * level), level, int(0.25 * level)));
        gp.drawText(0, CELL - 3, QString(MATRIX_CHARS.at(char_index)));
    }
    // The inner block has ended the painter, so the image is complete when it is converted.
    return *_glyphs.insert(key, QPixmap::fromImage(img));
}

// Records the cells to show now, then moves the columns, then compares with the previous cells.
// The comparison needs the old _cells, so the swap comes last.
QRegion BurninOverlay::_step_matrix(const QSize& size)
{
    _ensure_matrix_state(size);
    const size_t rows = size_t(_rows);
    std::vector<quint16> next(size_t(_cols) * rows, 0);
    const int nchars = static_cast<int>(MATRIX_CHARS.size());
    for (int col = 0; col < _cols; ++col) {
        Column& c = _columns[static_cast<size_t>(col)];
        const int head_row = static_cast<int>(c.head);  // towards zero
        // Only the part of the trail that lies on rows 0 .. rows-1.
        const int k_first = std::max(0, head_row - (_rows - 1));
        // With 40 rows, a trail of 30 and the head at row 45, k runs from 6 to 29, which is rows
        // 39 up to 16. A negative head row makes k_last negative and the loop is skipped.
        const int k_last = std::min(c.trail - 1, head_row);
        for (int k = k_first; k <= k_last; ++k) {
            const int row = head_row - k;
            int level = 255;
            if (k > 0) {
                // Position 5 of a trail of 20 gives 60 + 180 * 0.75 = 195, rounded down to 192.
                // The coarse steps bound the glyph cache and let neighbouring positions share a
                // level, so fewer cells change when the head moves.
                const int raw = std::max(16, static_cast<int>(60.0 + 180.0 * (1.0 - double(k) / c.trail)));
                level = raw / 16 * 16;
            }
            // Character index plus one in the high byte, level in the low byte, so 0 is free to
            // mean an empty cell. Character 3 at level 192 becomes 4 * 256 + 192 = 1216.
            next[size_t(col) * rows + size_t(row)] = quint16(((c.chars[size_t(row)] + 1) << 8) | level);
        }
        c.head += c.speed;
        // The column restarts once its whole trail has left the grid: with 40 rows and a trail of
        // 30, when the head reaches row 71. The new head lies above the top edge, so it enters
        // from there.
        if (static_cast<int>(c.head) - c.trail > _rows) {
            c.head = _uniform(-_rows / 2.0, 0.0);
            c.speed = _uniform(0.06, 0.2);
            c.trail = _randint(_rows / 2, _rows);
        }
        // In about 12 of 100 frames one character of the column is replaced. The cells of this
        // frame are already filled, so it can show from the next frame on.
        if (_uniform(0.0, 1.0) < 0.12)
            c.chars[static_cast<size_t>(_randint(0, _rows - 1))] = static_cast<quint8>(_randint(0, nchars - 1));
    }
    // Per column, the runs of cells that show something else now.
    std::vector<QRect> changed;
    if (_cells.size() == next.size()) {
        for (int col = 0; col < _cols; ++col) {
            const quint16* was = _cells.data() + size_t(col) * rows;
            const quint16* now = next.data() + size_t(col) * rows;
            for (int row = 0; row < _rows;) {
                if (was[row] == now[row]) {
                    ++row;
                    continue;
                }
                const int first = row;
                while (row < _rows && was[row] != now[row])
                    ++row;
                changed.push_back(QRect(col * CELL, first * CELL, CELL, (row - first) * CELL));
            }
        }
    } else {
        changed.push_back(QRect(QPoint(0, 0), size));
    }
    _cells.swap(next);
    return union_of(changed);
}

void BurninOverlay::_draw_matrix(QPainter& p, const QRegion& region)
{
    for (const QRect& r : region)
        p.fillRect(r, Qt::black);
    if (_cols <= 0 || _cells.size() != size_t(_cols) * size_t(_rows))
        return;
    // Every cell that meets the region, once: a glyph drawn twice would
    // blend its edges twice.
    std::vector<bool> done(_cells.size(), false);
    for (const QRect& r : region) {
        // QRect::right() and bottom() are the last pixels inside the rect, so dividing them gives
        // the last cell touched, not one beyond it.
        const int c0 = std::max(0, r.left() / CELL), c1 = std::min(_cols - 1, r.right() / CELL);
        const int r0 = std::max(0, r.top() / CELL), r1 = std::min(_rows - 1, r.bottom() / CELL);
        for (int col = c0; col <= c1; ++col) {
            for (int row = r0; row <= r1; ++row) {
                const size_t i = size_t(col) * size_t(_rows) + size_t(row);
                const quint16 cell = _cells[i];
                if (!cell || done[i])
                    continue;
                done[i] = true;
                // The whole cell is drawn even where the region covers only part of it; in
                // paintEvent() the painter is clipped to the region, so pixels outside are not
                // blended again.
                p.drawPixmap(col * CELL, row * CELL, _glyph_pixmap((cell >> 8) - 1, cell & 0xff));
            }
        }
    }
}

void BurninOverlay::_ensure_rain_state(const QSize& size)
{
    if (size == _rain_size)
        return;
    _rain_size = size;
    const int w = size.width();
    const int h = size.height();
    // One streak per 26 pixels of width, at least 24: a width of 1920 gives 73.
    _streaks.resize(static_cast<size_t>(std::max(24, w / 26)));
    for (Streak& s : _streaks) {
        s.x = _randint(0, w);
        s.y = _uniform(-h, h);
        s.speed = _uniform(7.0, 20.0);
        s.length = _randint(STREAK_MIN, STREAK_MAX);
        s.width = _uniform(1.4, 3.0);
    }
    // The product is formed in 64 bits so that large sizes cannot overflow an int. 1920 x 1080
    // gives 64 beads; small windows get 40.
    _beads.resize(static_cast<size_t>(std::max<qint64>(40, qint64(w) * h / 32000)));
    for (Bead& b : _beads) {
        b.x = _randint(0, w);
        b.y = _randint(0, h);
        b.radius = _randint(2, 6);
        b.speed = _uniform(0.15, 0.5);
    }
}

QRegion BurninOverlay::_step_rain(const QSize& size)
{
    _ensure_rain_state(size);
    const int w = size.width();
    const int h = size.height();
    // This frame shows the drops where they are now; then everything moves
    // on. Nearly every part of the screen has a drop passing or the glass
    // behind one: the whole frame is repainted (cheaper than working out
    // and flushing hundreds of small rects).
    _shown_beads = _beads;
    _shown_streaks = _streaks;
    for (Bead& b : _beads) {
        b.y += b.speed;
        if (b.y - b.radius > h) {
            b.x = _randint(0, w);
            b.radius = _randint(2, 6);
            // Set after the new radius, so that the bead starts just above the top edge whatever
            // its size.
            b.y = -b.radius;
        }
    }
    for (Streak& s : _streaks) {
        s.y += s.speed;
        // y is the drop at the lower end, so the streak is gone only when its top, y - length, has
        // passed the bottom.
        if (s.y - s.length > h) {
            s.x = _randint(0, w);
            s.y = _uniform(-0.3 * h, 0.0);
            s.speed = _uniform(7.0, 20.0);
            s.length = _randint(STREAK_MIN, STREAK_MAX);
            s.width = _uniform(1.4, 3.0);
        }
    }
    return QRegion(QRect(QPoint(0, 0), size));
}

void BurninOverlay::_draw_rain(QPainter& p, const QRegion& region)
{
    // Brushes are made once; setBrush then only shares them.
    static const QBrush bead_brush(QColor(120, 160, 210, 70));
    static const QBrush highlight_brush(QColor(235, 246, 255, 170));
    static const QBrush drop_brush(QColor(225, 242, 255, 220));

    for (const QRect& r : region)
        p.fillRect(r, QColor(8, 12, 22));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (const Bead& b : _shown_beads) {
        const double r = b.radius;
        p.setBrush(bead_brush);
        p.drawEllipse(QPointF(b.x, b.y), r, r);
        p.setBrush(highlight_brush);
        p.drawEllipse(QPointF(b.x - 0.3 * r, b.y - 0.35 * r), 0.32 * r, 0.32 * r);
    }
    for (const Streak& s : _shown_streaks) {
        const double top = s.y - s.length;
        p.setBrushOrigin(QPointF(0.0, top));
        // Lengths are drawn from STREAK_MIN to STREAK_MAX, both included, so this index stays
        // inside the table built in the constructor. A length outside that range would read past
        // it.
        p.setBrush(_streak_brushes[static_cast<size_t>(s.length - STREAK_MIN)]);
        p.drawRect(QRectF(s.x, top, s.width, s.length));
        p.setBrush(drop_brush);
        p.drawEllipse(QPointF(s.x + s.width / 2.0, s.y), 0.95 * s.width, 1.4 * s.width);
    }
    // render_frame() paints with its caller's painter, so brush, origin and antialiasing are reset
    // after use.
    p.setBrush(Qt::NoBrush);
    p.setBrushOrigin(QPointF(0.0, 0.0));
    p.setRenderHint(QPainter::Antialiasing, false);
}

QRegion BurninOverlay::_step_wave(const QSize& size)
{
    // Every bar changes colour every frame and most of them their height:
    // the whole frame is repainted.
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    const double t = double(_frame) * 0.05;
    const int mid = h / 2;
    // One bar for every second pixel column, rounded up: a width of 5 gives bars at x = 0, 2 and
    // 4.
    _bars.resize(size_t((w + 1) / 2));
    for (int x = 0; x < w; x += 2) {
        // The two sines add up to at most 0.4 h, so y stays between 0.1 h and 0.9 h: 108 to 972
        // for a height of 1080.
        const int y = static_cast<int>(h / 2.0 + std::sin(0.02 * x + t) * 0.3 * h
                                       + std::sin(0.04 * x + 1.5 * t) * 0.1 * h);
        // The width spans one full colour circle, which shifts by 2 degrees a frame and repeats
        // after 180 frames. The middle of the window at frame 10 has hue 180 + 20 = 200. fmod
        // keeps the value in the range fromHsvF() accepts.
        const double hue = std::fmod(double(x) / w * 360.0 + 2.0 * double(_frame), 360.0);
        // A one-pixel vertical line from the middle to y, both ends included.
        Bar& bar = _bars[size_t(x / 2)];
        bar.top = std::min(mid, y);
        bar.bottom = std::max(mid, y);
        bar.colour = QColor::fromHsvF(static_cast<float>(hue / 360.0), 1.0f, 1.0f);
    }
    return QRegion(QRect(QPoint(0, 0), size));
}

void BurninOverlay::_draw_wave(QPainter& p, const QRegion& region)
{
    // The rest of the window stays black.
    for (const QRect& r : region)
        p.fillRect(r, Qt::black);
    for (size_t i = 0; i < _bars.size(); ++i) {
        const Bar& bar = _bars[i];
        // The 1 added to the height includes both ends: from 500 to 540 is 41 pixels, and a bar
        // with y at the middle still shows one.
        p.fillRect(QRect(int(i) * 2, bar.top, 1, bar.bottom - bar.top + 1), bar.colour);
    }
}
