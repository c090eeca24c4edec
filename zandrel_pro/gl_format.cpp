#include "zandrel_pro/gl_format.h"

#include <QCoreApplication>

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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace gl_format
