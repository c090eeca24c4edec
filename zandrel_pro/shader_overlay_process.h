#pragma once
// The shader burn-in overlay drawn by a short-lived child process.
//
// An OpenGL context loads the driver into the process that makes it, and
// Mesa keeps its heap and its threads (llvmpipe: one per core) for as long
// as the process's display connection lives, after every context is gone:
// about 80 to 110 MB and a dozen threads that a program running for months
// would never give back. So the program itself makes no OpenGL context: it
// starts itself once more as the overlay (the same executable with
// CHILD_ARGUMENT), and the child makes the context, shows ShaderOverlay on
// the dashboard's screen for its run, and ends, taking the driver with it.
//
// In the program the overlay is stood for by ShaderOverlayProcess: a
// top-level widget that is never shown on screen (Qt::WA_DontShowOnScreen)
// and counts as visible while the child runs, so the scheduler sees an
// overlay on screen as before; it deletes itself when the child has ended.
// A child that finds no usable OpenGL ends with NO_OPENGL: the fallback the
// scheduler handed in (the CPU overlay) runs in its place, and later
// overlays go to the CPU one at once.
//
// The child ends with the program however the program ends: an exit hook
// kills every child still drawing (Quit, SIGTERM, SIGINT, any end through
// the exit path), the child asks for SIGKILL at its parent's death right
// after the fork (kill -9, a crash) and ends at once when its parent is
// already gone by then, and destroying the stand-in kills its child without
// waiting on it for more than a moment.
#include "zandrel_pro/overlay_life.h"

#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace shader_overlay_process {

// The first argument that makes the program the overlay:
//   <program> CHILD_ARGUMENT <effect> <duration s> <x> <y> <width> <height>
inline constexpr const char* CHILD_ARGUMENT = "--burnin-shader-overlay";
// The child's exit status when it found no usable OpenGL 4.1 core context.
inline constexpr int NO_OPENGL = 3;

// The child's main: sets the OpenGL format, makes the application, probes
// OpenGL, shows the overlay over the given rect (logical pixels, virtual
// desktop) and returns when it has closed: 0, NO_OPENGL, or 2 for bad
// arguments.
int child_main(int argc, char** argv);

// False once a child found no usable OpenGL (or the platform has none):
// overlays then go to the CPU at once.
bool may_have_opengl();

// Children started and not yet seen to end (any thread).
int running_children();

// How long the stand-in, when it is destroyed, waits for its killed child
// before it lets it go (collected whenever it ends).
inline constexpr int KILL_GRACE_MS = 500;

}  // namespace shader_overlay_process

class ShaderOverlayProcess : public QWidget, public overlay_life::Overlay {
    Q_OBJECT
public:
    // Builds the overlay shown in the child's place when the child finds no
    // OpenGL or cannot start (hidden; it is then shown).
    using Fallback = std::function<overlay_life::Overlay*()>;

    ShaderOverlayProcess(QWidget* main_window, const QString& effect, int duration_seconds, Fallback fallback);
    ~ShaderOverlayProcess() override;

    // Starts the child over the dashboard's screen.
    void show_overlay() override;
    QWidget* widget() override { return this; }

    QString effect() const { return _effect; }
    int duration_seconds() const { return _duration; }
    // The executable started as the child (default: this program).
    void set_program(const QString& path) { _program = path; }
    const QProcess& child() const { return *_child; }

private:
    void _finished(int status, QProcess::ExitStatus how);
    void _fall_back_to_cpu();

    QPointer<QWidget> _main_window;
    QString _effect;
    int _duration;
    Fallback _fallback;
    QString _program;
    QProcess* _child;        // ours; let go, not destroyed, while a killed child lingers
    QPointer<QWidget> _cpu;  // the overlay shown in the child's place
};
