/*
 * Searches the candidate folders for the data root and builds the other paths on it. root_for()
 * tries the candidates in order and returns the first that passes; root() gives it the running
 * program's path, and path(), pro_dir() and pro_path() all go through root(). The result is not
 * cached, so each lookup repeats the search, and an empty text passes down the chain when there is
 * no root.
 */
#include "zandrel/datadirs.h"

#include "zandrel/appimage_env.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/trusted_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

ZANDREL_LOG_CATEGORY(lc_datadirs, "zandrel.datadirs")

namespace datadirs {

namespace {

bool looks_like_root(const QString& dir)
{
    // Without the empty test, an empty dir would be looked up as /assets at the top of the file
    // system.
    return !dir.isEmpty() && QFileInfo(dir + QStringLiteral("/assets")).isDir();
}

// Each refusal is said once per process: root() runs for every file looked
// up.
void warn_once(const QString& dir, const QString& why)
{
    static std::mutex lock;
    static std::set<QString> said;
    const std::lock_guard hold(lock);
    // The folder alone is the key, so a second refusal for another reason stays silent.
    if (said.insert(dir).second)
        qCWarning(lc_datadirs).noquote() << "data folder" << dir << "refused:" << why;
}

bool trusted_root(const QString& dir)
{
    // Tested before trust, so a candidate that is simply absent is passed over without a warning.
    if (!looks_like_root(dir))
        return false;
    QString why;
    if (trusted_path::check(dir, &why))
        return true;
    warn_once(dir, why);
    return false;
}

#ifdef ZANDREL_BUILD_DIR
// The program lies in the build tree this code was built in.
bool in_build_tree(const QString& executable)
{
    char resolved[PATH_MAX];
    if (!::realpath(ZANDREL_BUILD_DIR, resolved))
        return false;
    const QByteArray exe = QFile::encodeName(executable);
    // The added slash keeps /src/build from matching a program in /src/build-old.
    return !exe.isEmpty() && exe.startsWith(QByteArray(resolved) + '/');
}
#endif

}  // namespace

QString root()
{
    return root_for(paths::program_path());
}

QString root_for(const QString& executable)
{
    if (const std::optional<QString> appdir = appimage_env::appdir()) {
        const QString d = *appdir + QStringLiteral("/usr/share/zandrel-pro");
        if (looks_like_root(d))
            return d;
    }
    if (!executable.isEmpty()) {
        // For /usr/bin/x, cleanPath folds /usr/bin/../share/zandrel-pro into
        // /usr/share/zandrel-pro.
        const QString d = QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../")
                                          + QStringLiteral(ZANDREL_INSTALL_DATA_SUBDIR));
        if (trusted_root(d))
            return d;
    }
#ifdef ZANDREL_BUILD_DIR
    if (in_build_tree(executable) && trusted_root(QStringLiteral(ZANDREL_SOURCE_DIR)))
        return QStringLiteral(ZANDREL_SOURCE_DIR);
#endif
    return {};
}

QString path(const QString& relative)
{
    const QString r = root();
    return r.isEmpty() ? QString() : r + QLatin1Char('/') + relative;
}

QString pro_dir()
{
    return path(QStringLiteral("zandrel_pro"));
}

QString pro_path(const QString& relative)
{
    const QString dir = pro_dir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + relative;
}

}  // namespace datadirs
