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
// A child that finds no usable OpenGL ends with NO_OPENGL: the CPU overlay
// runs in its place, and later overlays go to the CPU one at once.
#include "zandrel_pro/overlay_life.h"

#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWidget>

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

}  // namespace shader_overlay_process

class ShaderOverlayProcess : public QWidget, public overlay_life::Overlay {
    Q_OBJECT
public:
    ShaderOverlayProcess(QWidget* main_window, const QString& effect, int duration_seconds,
                         const overlay_life::Timings& timings = {});
    ~ShaderOverlayProcess() override;

    // Starts the child over the dashboard's screen.
    void show_overlay() override;
    QWidget* widget() override { return this; }

    QString effect() const { return _effect; }
    int duration_seconds() const { return _duration; }
    // The executable started as the child (default: this program).
    void set_program(const QString& path) { _program = path; }
    const QProcess& child() const { return _child; }

private:
    void _finished(int status, QProcess::ExitStatus how);
    void _fall_back_to_cpu();

    QPointer<QWidget> _main_window;
    QString _effect;
    int _duration;
    overlay_life::Timings _timings;
    QString _program;
    QProcess _child;
    QPointer<QWidget> _cpu;  // the CPU overlay shown in the child's place
};
