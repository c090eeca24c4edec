#pragma once
// The burn-in animation drawn by the CPU with Qt's painter: matrix (green
// falling characters), rain (drops on glass) and wave (a rainbow of
// vertical bars). Used whenever the shader overlay is not.
#include "zandrel_pro/overlay_life.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <random>
#include <vector>

// The burn-in animation drawn by the CPU: a frameless stay-on-top window on
// the dashboard's screen that fades in, animates at about 60 frames a
// second, fades out and deletes itself.
//
// Cost: each frame works out what it shows (the matrix's cells, the rain's
// drops, the wave's bars) once, on the frame timer; a repaint draws it
// within its region. The matrix compares its cells with the frame before
// and repaints only those that changed (a few percent of the screen); the
// rain and the wave change nearly everywhere and repaint whole.
class BurninOverlay : public QWidget, public overlay_life::Overlay {
    Q_OBJECT
public:
    static const QString MATRIX_CHARS;  // 50 characters
    static constexpr int CELL = 18;

    explicit BurninOverlay(QWidget* main_window = nullptr, const QString& animation = QStringLiteral("matrix"),
                           int duration_seconds = 8, const overlay_life::Timings& timings = {});

    void show_overlay() override;
    QWidget* widget() override { return this; }

    QString animation() const { return _animation; }
    int duration_seconds() const { return _duration; }
    bool closing() const { return _life.closing(); }
    qint64 frame() const { return _frame; }
    const QTimer& frame_timer() const { return _life.frame_timer(); }
    const QTimer& close_timer() const { return _life.close_timer(); }
    const QTimer& force_close_timer() const { return _life.force_close_timer(); }
    const QPropertyAnimation& fade() const { return _life.fade(); }

    // Sizes of the per-size state after the first frame at the current size.
    int matrix_columns() const { return _cols; }
    int matrix_rows() const { return _rows; }
    int streak_count() const { return static_cast<int>(_streaks.size()); }
    int bead_count() const { return static_cast<int>(_beads.size()); }
    int glyph_cache_size() const { return static_cast<int>(_glyphs.size()); }

    // Draws one whole frame (advancing the animation) onto `painter`'s
    // device of the given size.
    void render_frame(QPainter& painter, const QSize& size);
    // One frame as the overlay's timer makes it: advances the animation and
    // returns the rects whose pixels differ from the frame before (all of
    // them at the first frame of a size).
    QRegion advance(const QSize& size);
    // Draws the frame last advanced to, within `region`.
    void paint_frame(QPainter& painter, const QSize& size, const QRegion& region);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Column {
        double head;
        double speed;
        int trail;
        std::vector<quint8> chars;  // index into MATRIX_CHARS, one per row
    };
    struct Streak {
        int x;
        double y;
        double speed;
        int length;
        double width;
    };
    struct Bead {
        int x;
        double y;
        int radius;
        double speed;
    };

    void _ensure_matrix_state(const QSize& size);
    const QPixmap& _glyph_pixmap(int char_index, int level);
    // Each returns the rects whose pixels may differ from the frame before.
    QRegion _step_matrix(const QSize& size);
    void _draw_matrix(QPainter& p, const QRegion& region);
    void _ensure_rain_state(const QSize& size);
    QRegion _step_rain(const QSize& size);
    void _draw_rain(QPainter& p, const QRegion& region);
    QRegion _step_wave(const QSize& size);
    void _draw_wave(QPainter& p, const QRegion& region);

    double _uniform(double lo, double hi);
    int _randint(int lo, int hi);

    QPointer<QWidget> _main_window;
    QString _animation;
    int _duration;
    overlay_life::Timings _timings;

    OverlayLife _life;
    qint64 _frame = 0;

    std::mt19937_64 _rng;

    int _cols = 0;
    int _rows = 0;
    std::vector<Column> _columns;
    QFont _matrix_font;
    QHash<quint32, QPixmap> _glyphs;

    QSize _rain_size;
    std::vector<Streak> _streaks;
    std::vector<Bead> _beads;
    static constexpr int STREAK_MIN = 50;
    static constexpr int STREAK_MAX = 170;
    std::vector<QBrush> _streak_brushes;

    // The frame last advanced to: its size, and what it shows.
    QSize _shown_size;
    // Matrix: per cell (column-major) 0 for none, else (character + 1) << 8
    // | green level.
    std::vector<quint16> _cells;
    std::vector<Streak> _shown_streaks;
    std::vector<Bead> _shown_beads;
    // Wave: per bar (every second column) its top and bottom row and colour.
    struct Bar {
        int top = 0, bottom = -1;
        QColor colour;
    };
    std::vector<Bar> _bars;
};
