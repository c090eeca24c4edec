#include "zandrel_pro/gl_format.h"

#include <QByteArray>

#include <cstdlib>

namespace gl_format {

QSurfaceFormat desktop_gl_format()
{
    QSurfaceFormat fmt;
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setVersion(4, 1);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    return fmt;
}

void configure_default_gl_format()
{
    // Presence counts, not content: an empty value is kept as it is.
    if (std::getenv("__NV_DISABLE_EXPLICIT_SYNC") == nullptr)
        qputenv("__NV_DISABLE_EXPLICIT_SYNC", "1");
    QSurfaceFormat::setDefaultFormat(desktop_gl_format());
    // No Qt::AA_ShareOpenGLContexts: with it Qt makes a global OpenGL
    // context when the application starts, which loads the OpenGL driver
    // (Mesa and LLVM: tens of megabytes and a thread per core) into a
    // program whose only OpenGL user, the shader overlay, runs for a few
    // seconds now and then. The overlay is a window of its own: Qt makes
    // its context share with the one that composes it into that window,
    // from this default format, when it is first shown.
}

}  // namespace gl_format
