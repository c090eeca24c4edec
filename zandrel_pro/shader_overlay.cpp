/*
 * Draws a full-window animated shader effect and ends it on a key press or click. A caller can ask
 * the cached probe whether desktop OpenGL 4.1 core works, then construct the widget and call
 * show_overlay(), which resets the animation time and starts the lifecycle object. That object
 * calls _tick() to advance the time and request a repaint. Qt runs initializeGL() before the first
 * paintGL(), and a failed setup leaves the window black. GL resources are released on close or,
 * failing that, in the destructor.
 */
#include "zandrel_pro/shader_overlay.h"

#include "zandrel/datadirs.h"
#include "zandrel/logging.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/gl_format.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_1_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QVector2D>

#include <algorithm>
#include <optional>

ZANDREL_LOG_CATEGORY(lcShader, "zandrel.pro.shader_overlay")

namespace shader_overlay {

namespace {

// Empty until the first probe, then holds its answer, so a false result is remembered just like a
// true one.
std::optional<bool> g_probe;
int g_probe_runs = 0;

}  // namespace

const std::vector<Effect>& effect_table()
{
    static const std::vector<Effect> table = {
        {QStringLiteral("matrix"), QStringLiteral("matrix.frag"), true},
        {QStringLiteral("wave"), QStringLiteral("wave.frag"), false},
        {QStringLiteral("space"), QStringLiteral("space.frag"), false},
        {QStringLiteral("theme_default"), QStringLiteral("theme_default.frag"), false},
        {QStringLiteral("theme_nord"), QStringLiteral("theme_nord.frag"), false},
        {QStringLiteral("theme_carbon"), QStringLiteral("theme_carbon.frag"), false},
        {QStringLiteral("theme_abyss"), QStringLiteral("theme_abyss.frag"), false},
    };
    return table;
}

// Names in table order, built once from effect_table(), so a new table row shows up here without a
// second edit.
const QStringList& EFFECTS()
{
    static const QStringList names = [] {
        QStringList n;
        for (const Effect& e : effect_table())
            n << e.name;
        return n;
    }();
    return names;
}

// Tests by really creating a context and making it current on an offscreen surface. The first
// answer is kept for the life of the process, so call this only once the QGuiApplication exists:
// before that the platform name is empty and false would be stored.
bool gl_available()
{
    if (g_probe)
        return *g_probe;
    ++g_probe_runs;
    bool ok = false;
    const QString platform = QGuiApplication::platformName();
    if (!platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        try {
            const QSurfaceFormat fmt = gl_format::desktop_gl_format();
            QOpenGLContext ctx;
            ctx.setFormat(fmt);
            if (ctx.create()) {
                // The driver may grant something other than what was requested, so the granted
                // format is checked: 3.3 and 4.0 fail, while 4.1 core passes.
                const QSurfaceFormat got = ctx.format();
                const bool is_41_core = !ctx.isOpenGLES() && got.profile() == QSurfaceFormat::CoreProfile
                                        && (got.majorVersion() > 4 || (got.majorVersion() == 4 && got.minorVersion() >= 1));
                QOffscreenSurface surface;
                surface.setFormat(fmt);
                surface.create();
                if (surface.isValid() && ctx.makeCurrent(&surface)) {
                    ok = is_41_core;
                    ctx.doneCurrent();
                }
                surface.destroy();
            }
        } catch (...) {
            ok = false;
        }
    }
    g_probe = ok;
    return ok;
}

int probe_runs()
{
    return g_probe_runs;
}

// Lays the glyphs out in one row of square cells, glyph i starting at x = ATLAS_CELL * i. White on
// opaque black lets a colour channel serve as glyph coverage. Drawing text needs a running
// QGuiApplication.
QImage build_atlas_image()
{
    const QString& chars = BurninOverlay::MATRIX_CHARS;
    const int n = static_cast<int>(chars.size());
    QImage img(ATLAS_CELL * n, ATLAS_CELL, QImage::Format_RGBA8888);
    img.fill(Qt::black);
    QPainter p(&img);
    QFont font(QStringLiteral("monospace"));
    font.setPixelSize(static_cast<int>(ATLAS_CELL * 0.85));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int i = 0; i < n; ++i)
        p.drawText(QRect(ATLAS_CELL * i, 0, ATLAS_CELL, ATLAS_CELL), Qt::AlignCenter, QString(chars.at(i)));
    return img;
}

// Nothing means the directory or file was unavailable; a readable but empty file gives an empty
// string instead. A non-empty dir replaces the installed shader directory entirely, with no
// fallback to it.
std::optional<QString> read_shader(const QString& file_name, const QString& dir)
{
    const QString base = dir.isEmpty() ? datadirs::pro_path(QStringLiteral("shaders")) : dir;
    if (base.isEmpty())
        return std::nullopt;
    QFile f(base + QLatin1Char('/') + file_name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

}  // namespace shader_overlay

namespace {

// An unknown name falls back to the first table row, so that row's position matters. The reference
// stays valid because the table is static.
const shader_overlay::Effect& effect_named(const QString& name)
{
    const auto& table = shader_overlay::effect_table();
    for (const auto& e : table) {
        if (e.name == name)
            return e;
    }
    return table.front();  // matrix
}

}  // namespace

ShaderOverlay::ShaderOverlay(QWidget* main_window, const QString& effect, int duration_seconds,
                             const overlay_life::Timings& timings)
    : QOpenGLWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _main_window(main_window),
      _effect(effect_named(effect)),
      _duration(duration_seconds),
      _timings(timings),
      _life(this, duration_seconds, timings, [this] { _tick(); })
{
    // The format has to be set before the widget is first shown, since Qt creates the context from
    // it at that point.
    QSurfaceFormat fmt = gl_format::desktop_gl_format();
    fmt.setSwapInterval(1);
    setFormat(fmt);
    // Closing deletes the widget, so it must be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

}

// Cleanup has to run here because the base class destructor takes the context with it.
ShaderOverlay::~ShaderOverlay()
{
    _cleanup_gl();
}

void ShaderOverlay::show_overlay()
{
    _time = 0.0;
    // A valid _area takes precedence over the main window's position.
    if (_area.isValid())
        overlay_life::place_and_show_over(this, _area);
    else
        overlay_life::place_and_show(this, _main_window);
    _life.start();
}

void ShaderOverlay::_tick()
{
    // Time moves by a fixed step per call, not by the clock, so late ticks slow the animation
    // instead of making it jump.
    _time += TICK_SECONDS;
    update();
}

void ShaderOverlay::initializeGL()
{
    _gl_error.clear();
    if (!_init_gl())
        qCWarning(lcShader).noquote() << "burn-in shader overlay:" << _gl_error;
}

// Returns false with the reason in _gl_error. _program is assigned only after a successful link,
// so paintGL() can take a non-null pointer as ready to use.
bool ShaderOverlay::_init_gl()
{
    _gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_1_Core>(context());
    if (!_gl) {
        _gl_error = QStringLiteral("OpenGL 4.1 core functions not available");
        return false;
    }
    const auto vert = shader_overlay::read_shader(QStringLiteral("fullscreen.vert"), _shader_dir);
    const auto frag = shader_overlay::read_shader(_effect.frag_file, _shader_dir);
    if (!vert || !frag) {
        // If both files are unreadable, the vertex shader is the one named.
        _gl_error = QStringLiteral("cannot read shader ") + (vert ? _effect.frag_file : QStringLiteral("fullscreen.vert"));
        return false;
    }
    auto* program = new QOpenGLShaderProgram(this);
    // A stage that does not compile is left out of the program, which could
    // then still link; its compiler log stands as the link failure.
    const bool compiled = program->addShaderFromSourceCode(QOpenGLShader::Vertex, *vert)
                          && program->addShaderFromSourceCode(QOpenGLShader::Fragment, *frag);
    if (!compiled || !program->link()) {
        _gl_error = QStringLiteral("shader link failed: ") + program->log();
        delete program;
        return false;
    }
    _program = program;
    _vao = new QOpenGLVertexArrayObject(this);
    _vao->create();
    if (_effect.needs_atlas) {
        _atlas = new QOpenGLTexture(shader_overlay::build_atlas_image(), QOpenGLTexture::DontGenerateMipMaps);
        _atlas->setMinificationFilter(QOpenGLTexture::Linear);
        _atlas->setMagnificationFilter(QOpenGLTexture::Linear);
        _atlas->setWrapMode(QOpenGLTexture::ClampToEdge);
    }
    return true;
}

void ShaderOverlay::paintGL()
{
    if (!_gl)
        return;
    _gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    _gl->glClear(GL_COLOR_BUFFER_BIT);
    // Reached after the clear, so a failed setup or an already cleaned-up widget still paints
    // solid black.
    if (!_program || !_vao)
        return;
    // Widget sizes are logical while the framebuffer is in device pixels: at a ratio of 1.5, a
    // width of 1920 becomes 2880. uCell is scaled by the same ratio, so glyph cells keep their
    // apparent size.
    const double dpr = devicePixelRatioF();
    _program->bind();
    _program->setUniformValue("iResolution", QVector2D(float(width() * dpr), float(height() * dpr)));
    _program->setUniformValue("iTime", float(_time));
    if (_atlas) {
        _atlas->bind(0);
        _program->setUniformValue("uCell", float(shader_overlay::CELL * dpr));
        _program->setUniformValue("uNumChars", 50.0f);
        _program->setUniformValue("uAtlas", 0);
    }
    // A core profile refuses to draw without a bound vertex array, even though no vertex buffer is
    // attached; the vertex shader has to produce the three positions itself.
    _vao->bind();
    _gl->glDrawArrays(GL_TRIANGLES, 0, 3);
    _vao->release();
    _program->release();
    if (_atlas)
        _atlas->release(0);
}

// Runs from both closeEvent() and the destructor; the pointers are nulled at the end, so the
// second call returns at once.
void ShaderOverlay::_cleanup_gl()
{
    if (!_atlas && !_vao)
        return;
    QOpenGLContext* ctx = context();
    bool current = false;
    if (ctx && ctx->isValid()) {
        makeCurrent();
        // makeCurrent() reports no result, so the current context is compared before anything is
        // freed.
        current = QOpenGLContext::currentContext() == ctx;
    }
    if (current) {
        delete _atlas;
        _atlas = nullptr;
        if (_vao)
            _vao->destroy();
        doneCurrent();
    }
    // Without a current context the GL names cannot be freed; only the
    // references go (the vertex array and the program are children of the
    // widget, the texture wrapper is left with its name).
    _atlas = nullptr;
    _vao = nullptr;
}

void ShaderOverlay::closeEvent(QCloseEvent* event)
{
    // The lifecycle stops before the GL objects it has been animating are released.
    _life.stop();
    _cleanup_gl();
    QOpenGLWidget::closeEvent(event);
}

void ShaderOverlay::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    _life.fade_out_and_close();
}

void ShaderOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    _life.fade_out_and_close();
}
