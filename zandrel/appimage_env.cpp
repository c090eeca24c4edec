/*
 * Ties the AppImage variables to this process by comparing the running executable's path with the
 * resolved mount: packaged() rests on appimage(), which rests on appdir().
 */
#include "zandrel/appimage_env.h"

#include "zandrel/paths.h"

#include <QFile>

#include <climits>
#include <cstdlib>

namespace appimage_env {

namespace {

QString& program_override()
{
    static QString path;
    return path;
}

}  // namespace

void set_program_path(const QString& path)
{
    program_override() = path;
}

std::optional<QString> appdir()
{
    const QByteArray dir = qgetenv("APPDIR");
    if (dir.isEmpty())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(dir.constData(), resolved))
        return std::nullopt;
    // An image is mounted on a folder of its own, never on "/".
    const QByteArray mount(resolved);
    if (mount == "/")
        return std::nullopt;
    const QByteArray exe =
        QFile::encodeName(program_override().isEmpty() ? paths::program_path() : program_override());
    // The added slash keeps siblings out: with a mount of /tmp/a, /tmp/a/bin/x passes and
    // /tmp/ab/x does not.
    if (exe.isEmpty() || !exe.startsWith(mount + '/'))
        return std::nullopt;
    // The variable goes back as set; the resolved path serves only the comparison.
    return QFile::decodeName(dir);
}

std::optional<QString> appimage()
{
    if (!qEnvironmentVariableIsSet("APPIMAGE") || !appdir())
        return std::nullopt;
    return QFile::decodeName(qgetenv("APPIMAGE"));
}

bool packaged()
{
    const std::optional<QString> image = appimage();
    return image && !image->isEmpty();
}

}  // namespace appimage_env
