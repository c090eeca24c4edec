#pragma once
// The burn-in overlay drawn on the GPU: a full-screen OpenGL widget that
// runs one fragment shader per effect over a single full-screen triangle.
// Shares the CPU overlay's window behaviour (placement, timings,
// dismissal). Needs the process-wide desktop OpenGL 4.1 core format.
#include "zandrel_pro/overlay_life.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <vector>

class QOpenGLFunctions_4_1_Core;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QOpenGLVertexArrayObject;

namespace shader_overlay {

struct Effect {
    QString name;
    QString frag_file;
    bool needs_atlas = false;
};

// The effect registry, in order.
const std::vector<Effect>& effect_table();
// Their names: "matrix", "wave", "space", "theme_default", "theme_nord",
// "theme_carbon", "theme_abyss".
const QStringList& EFFECTS();

inline constexpr double CELL = 18.0;    // matrix cell, logical pixels
inline constexpr int ATLAS_CELL = 32;   // atlas cell, pixels

// True when an OpenGL 4.1 core context can be made current on an offscreen
// surface. Probed once per process; "offscreen", "minimal" and an empty
// platform name give false without probing.
bool gl_available();
// How many times the probe has really run in this process (0 or 1).
int probe_runs();

// One row of 50 white glyphs on black, 32 x 32 pixels each.
QImage build_atlas_image();

// The text of a shader file in `dir` (empty: the Pro data folder's
// shaders/); nothing when it is missing or unreadable.
std::optional<QString> read_shader(const QString& file_name, const QString& dir = {});

}  // namespace shader_overlay

class ShaderOverlay : public QOpenGLWidget, public overlay_life::Overlay {
    Q_OBJECT
public:
    static constexpr double TICK_SECONDS = 0.016;

    explicit ShaderOverlay(QWidget* main_window = nullptr, const QString& effect = QStringLiteral("matrix"),
                           int duration_seconds = 8, const overlay_life::Timings& timings = {});
    ~ShaderOverlay() override;

    void show_overlay() override;
    QWidget* widget() override { return this; }

    const shader_overlay::Effect& effect() const { return _effect; }
    int duration_seconds() const { return _duration; }
    double shader_time() const { return _time; }
    void set_shader_time(double seconds) { _time = seconds; }
    bool closing() const { return _life.closing(); }
    const QTimer& frame_timer() const { return _life.frame_timer(); }
    const QTimer& close_timer() const { return _life.close_timer(); }
    const QTimer& force_close_timer() const { return _life.force_close_timer(); }
    const QPropertyAnimation& fade() const { return _life.fade(); }
    // The error initializeGL stopped with, if any.
    QString gl_error() const { return _gl_error; }
    bool has_program() const { return _program != nullptr; }
    bool has_atlas() const { return _atlas != nullptr; }
    // Where the shader files are read from (empty: the data folder).
    void set_shader_dir(const QString& dir) { _shader_dir = dir; }
    // Shown over this rect (logical pixels of the virtual desktop) instead
    // of the main window's screen.
    void set_area(const QRect& area) { _area = area; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend class TestGlShaderOverlay;
    void _tick();
    bool _init_gl();
    void _cleanup_gl();

    QPointer<QWidget> _main_window;
    shader_overlay::Effect _effect;
    int _duration;
    overlay_life::Timings _timings;
    QString _shader_dir;
    QRect _area;

    QOpenGLFunctions_4_1_Core* _gl = nullptr;
    QOpenGLShaderProgram* _program = nullptr;
    QOpenGLVertexArrayObject* _vao = nullptr;
    QOpenGLTexture* _atlas = nullptr;
    QString _gl_error;

    double _time = 0.0;
    OverlayLife _life;
};
