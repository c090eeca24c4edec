#include "zandrel_pro/shader_overlay_process.h"

#include "zandrel/exithooks.h"
#include "zandrel/logging.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/shader_overlay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lcShaderProcess, "zandrel.pro.shader_overlay")

namespace shader_overlay_process {

namespace {

// Set once a child reported no OpenGL.
bool g_no_opengl = false;

void note_no_opengl()
{
    g_no_opengl = true;
}

// The children started and not yet seen to end, each with a pidfd of ours
// (-1 where the kernel has none): a signal through it cannot reach another
// process that took the number of a child collected meanwhile.
struct Children {
    std::mutex lock;
    std::map<qint64, int> pidfds;
};

// Never destroyed: the exit hook may run while the process ends.
Children& children()
{
    static auto* c = new Children;
    return *c;
}

// The exit hook: every child still drawing ends with the program.
void kill_children()
{
    Children& c = children();
    const std::lock_guard hold(c.lock);
    for (const auto& [pid, fd] : c.pidfds) {
        if (fd < 0 || ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

void track(qint64 pid)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { exithooks::add(kill_children); });
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    Children& c = children();
    const std::lock_guard hold(c.lock);
    c.pidfds[pid] = fd;
}

void forget(qint64 pid)
{
    Children& c = children();
    const std::lock_guard hold(c.lock);
    const auto it = c.pidfds.find(pid);
    if (it == c.pidfds.end())
        return;
    if (it->second >= 0)
        ::close(it->second);
    c.pidfds.erase(it);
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

int running_children()
{
    Children& c = children();
    const std::lock_guard hold(c.lock);
    return static_cast<int>(c.pidfds.size());
}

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

ShaderOverlayProcess::ShaderOverlayProcess(QWidget* main_window, const QString& effect, int duration_seconds,
                                           Fallback fallback)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      _main_window(main_window),
      _effect(effect),
      _duration(duration_seconds),
      _fallback(std::move(fallback)),
      _program(QCoreApplication::applicationFilePath()),
      _child(new QProcess())
{
    // Visible to the scheduler while the child runs, never on screen.
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_DeleteOnClose);
    _child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _child->setStandardOutputFile(QProcess::nullDevice());
    // In the child, right after the fork: it is killed when this process
    // ends, however it ends, and it ends at once when this process has
    // ended already (it then belongs to another parent). Plain system calls
    // only, as between a fork and an exec.
    const pid_t parent = ::getpid();
    _child->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    connect(_child, &QProcess::finished, this, &ShaderOverlayProcess::_finished);
    connect(_child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            qCWarning(lcShaderProcess) << "burn-in shader overlay: cannot start" << _program;
            _fall_back_to_cpu();
        }
    });
}

ShaderOverlayProcess::~ShaderOverlayProcess()
{
    if (_child->state() != QProcess::NotRunning) {
        disconnect(_child, nullptr, this, nullptr);
        _child->kill();
        // SIGKILL ends a child at once unless the kernel holds it (a driver
        // call): it is then let go, not waited for, and deleted once it has
        // ended.
        if (!_child->waitForFinished(shader_overlay_process::KILL_GRACE_MS)) {
            connect(_child, &QProcess::finished, _child, &QObject::deleteLater);
            return;
        }
    }
    delete _child;
}

void ShaderOverlayProcess::show_overlay()
{
    QScreen* screen = overlay_life::screen_for_main_window(_main_window);
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1, 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same windowing system as the program's.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    _child->setProcessEnvironment(env);
    _child->start(_program, {QString::fromLatin1(shader_overlay_process::CHILD_ARGUMENT), _effect,
                             QString::number(_duration), QString::number(area.x()),
                             QString::number(area.y()), QString::number(area.width()),
                             QString::number(area.height())});
    // Tracked for the exit hook until it is seen to end (the tracking goes
    // with the QProcess, which may outlive this stand-in).
    if (const qint64 pid = _child->processId(); pid > 0) {
        shader_overlay_process::track(pid);
        connect(_child, &QProcess::finished, _child, [pid] { shader_overlay_process::forget(pid); });
    }
    show();
}

void ShaderOverlayProcess::_finished(int status, QProcess::ExitStatus how)
{
    if (how == QProcess::NormalExit && status == shader_overlay_process::NO_OPENGL) {
        shader_overlay_process::note_no_opengl();
        _fall_back_to_cpu();
        return;
    }
    close();
}

void ShaderOverlayProcess::_fall_back_to_cpu()
{
    if (_cpu)
        return;
    overlay_life::Overlay* overlay = _fallback ? _fallback() : nullptr;
    if (!overlay) {
        close();
        return;
    }
    _cpu = overlay->widget();
    // This stand-in stays visible for the scheduler while the fallback runs.
    connect(_cpu, &QObject::destroyed, this, &QWidget::close);
    overlay->show_overlay();
}
