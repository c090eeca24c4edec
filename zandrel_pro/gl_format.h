#pragma once
// The process-wide OpenGL surface format: desktop OpenGL 4.1, core profile.
// Set once, before any Qt application object exists, so that an OpenGL
// widget and the context Qt composes it through agree (on EGL the default
// would otherwise be OpenGL ES). No OpenGL context exists until an OpenGL
// widget is first shown.
#include <QSurfaceFormat>

namespace gl_format {

// A fresh format: desktop OpenGL (not ES) 4.1, core profile; everything
// else as Qt's default.
QSurfaceFormat desktop_gl_format();

// Sets __NV_DISABLE_EXPLICIT_SYNC=1 unless the variable is present (even
// empty) and makes desktop_gl_format() the default format. Call once on the
// main thread before the application object is created.
void configure_default_gl_format();

}  // namespace gl_format
