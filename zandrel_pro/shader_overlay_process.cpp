#include "zandrel_pro/shader_overlay_process.h"

#include "zandrel/logging.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/shader_overlay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <optional>

ZANDREL_LOG_CATEGORY(lcShaderProcess, "zandrel.pro.shader_overlay")

namespace shader_overlay_process {

namespace {

// Set once a child reported no OpenGL.
bool g_no_opengl = false;

void note_no_opengl()
{
    g_no_opengl = true;
}

std::optional<int> whole_number(const char* text)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000 || v > 1000000)
        return std::nullopt;
    return int(v);
}

}  // namespace

bool may_have_opengl()
{
    if (g_no_opengl)
        return false;
    // The platforms without OpenGL are known without making a context.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int child_main(int argc, char** argv)
{
    if (argc != 8 || std::strcmp(argv[1], CHILD_ARGUMENT) != 0)
        return 2;
    const QString effect = QString::fromLocal8Bit(argv[2]);
    const std::optional<int> duration = whole_number(argv[3]), x = whole_number(argv[4]), y = whole_number(argv[5]),
                             w = whole_number(argv[6]), h = whole_number(argv[7]);
    if (!duration || !x || !y || !w || !h || *duration < 1 || *w < 1 || *h < 1)
        return 2;
    gl_format::configure_default_gl_format();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    if (!shader_overlay::gl_available())
        return NO_OPENGL;
    auto* overlay = new ShaderOverlay(nullptr, effect, *duration);
    overlay->set_area(QRect(*x, *y, *w, *h));
    QObject::connect(overlay, &QObject::destroyed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    overlay->show_overlay();
    app.exec();
    return 0;
}

}  // namespace shader_overlay_process

using shader_overlay_process::note_no_opengl;

ShaderOverlayProcess::ShaderOverlayProcess(QWidget* main_window, const QString& effect, int duration_seconds,
                                           const overlay_life::Timings& timings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      _main_window(main_window),
      _effect(effect),
      _duration(duration_seconds),
      _timings(timings),
      _program(QCoreApplication::applicationFilePath())
{
    // Visible to the scheduler while the child runs, never on screen.
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_DeleteOnClose);
    _child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _child.setStandardOutputFile(QProcess::nullDevice());
    connect(&_child, &QProcess::finished, this, &ShaderOverlayProcess::_finished);
    connect(&_child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            qCWarning(lcShaderProcess) << "burn-in shader overlay: cannot start" << _program;
            _fall_back_to_cpu();
        }
    });
}

ShaderOverlayProcess::~ShaderOverlayProcess()
{
    if (_child.state() != QProcess::NotRunning) {
        _child.terminate();
        if (!_child.waitForFinished(2000)) {
            _child.kill();
            _child.waitForFinished(2000);
        }
    }
}

void ShaderOverlayProcess::show_overlay()
{
    QScreen* screen = overlay_life::screen_for_main_window(_main_window);
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1, 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same windowing system as the program's.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    _child.setProcessEnvironment(env);
    _child.start(_program, {QString::fromLatin1(shader_overlay_process::CHILD_ARGUMENT), _effect,
                            QString::number(_duration), QString::number(area.x()),
                            QString::number(area.y()), QString::number(area.width()),
                            QString::number(area.height())});
    show();
}

void ShaderOverlayProcess::_finished(int status, QProcess::ExitStatus how)
{
    if (how == QProcess::NormalExit && status == shader_overlay_process::NO_OPENGL) {
        note_no_opengl();
        _fall_back_to_cpu();
        return;
    }
    close();
}

void ShaderOverlayProcess::_fall_back_to_cpu()
{
    if (_cpu)
        return;
    auto* overlay = new BurninOverlay(_main_window, burnin::cpu_animation(_effect), _duration, _timings);
    _cpu = overlay;
    // This stand-in stays visible for the scheduler while the CPU overlay runs.
    connect(overlay, &QObject::destroyed, this, &QWidget::close);
    overlay->show_overlay();
}
