#pragma once
// The status band along the bottom edge of the dashboard window.
//
// Left: the Pro logo and the "PRO" mark (both open the About dialog), a
// pipe and the ambient line (time, date, theme). Right, only while a game
// delivers frame rates: the FPS group with the current rate, the average,
// the 1 % low, a rolling graph and the refresh-rate ceiling. The window
// owns the band's geometry (set_band_height, reposition), so nothing above
// the band moves when a game starts or stops; only the band's content
// changes.
//
// Frame-rate updates may come several times a second: they change the
// three value texts, write a style only when a colour changes, and never
// change the band's geometry.
#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class Sparkline;

class FpsStrip : public QFrame {
    Q_OBJECT
public:
    // `parent` is the main window; `logo_path` the Pro logo file (empty or
    // unreadable: no logo).
    FpsStrip(QWidget* parent, const QString& logo_path);

    // Band height in px; 56 or less gives the compact fonts.
    void set_band_height(int h);
    // Full width of the parent, flush with its bottom edge.
    void reposition();
    // The refresh-rate ceiling in Hz; 60 when not a positive number.
    void set_max_fps(double hz);
    // Live values in frames per second; shows the FPS group.
    void update_fps(double cur, double avg, double low);
    // Hides the FPS group and empties the graph.
    void show_idle();
    // The ambient line (rich text when it holds markup) and its colour.
    void update_ambient(const QString& text, const QString& colour = QStringLiteral("#e8e8ef"));
    // Band background, ink of the "FPS" caption, the average and the pipe,
    // and the top line's colour.
    void set_theme_colors(const QString& bg, const QString& ink = QStringLiteral("#e8e8ef"),
                          const QString& line = QStringLiteral("rgba(124,110,245,120)"));

    bool is_live() const;
    int band_height() const { return _h; }
    double max_fps() const { return _max_fps; }

    // One value cell: the value above its caption.
    struct Cell {
        QVBoxLayout* box = nullptr;
        QLabel* val = nullptr;
        QLabel* cap = nullptr;
        QString last_style;  // the style last given to `val`
    };

protected:
    void _build_fps_group();
    Cell _make_cell(const QString& caption);
    void _apply_val_style(Cell& cell, const QString& colour);
    static QString _val_style(const QString& colour);
    void _apply_fonts(bool compact);
    void _make_clickable(QWidget* widget, std::function<void()> action);
    // Shows the top-level window's About dialog, when it is the main window.
    void _open_about();

    int _h = 60;
    double _max_fps = 60.0;
    QLabel* _pro_icon = nullptr;
    QLabel* _pro_lbl = nullptr;
    QLabel* _pro_pipe = nullptr;
    QLabel* _ambient = nullptr;
    QLabel* _fps_cap = nullptr;
    Cell _now;
    Cell _avg;
    Cell _low;
    Cell _ceiling;
    Sparkline* _spark = nullptr;
    QWidget* _fps_group = nullptr;

    friend class TestFpsStrip;
};
