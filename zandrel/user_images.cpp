/*
 * Loads pictures through a size-capped reader and looks up theme icons only after checking the
 * files Qt might open. theme_icon() prepares the fallback first, then has unsafe_icon_file()
 * search each theme root under the home directory. One bad file in any of them rules out the theme
 * lookup for that name, and the caller gets the fallback alone.
 */
#include "zandrel/user_images.h"

#include "zandrel/fileio.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

ZANDREL_LOG_CATEGORY(lc_images, "zandrel.images")

namespace user_images {

namespace {

const QStringList PICTURE_SUFFIXES = {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".svgz"),
                                      QStringLiteral(".xpm")};

// Subfolders of `dir` (links to folders included).
QStringList subdirs(const QString& dir)
{
    // QDir leaves out names that begin with a dot unless Hidden is given, and a theme in such a
    // folder would go unchecked.
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The first file named `name` (any picture suffix) in a theme folder of
// `root` (<root>/<theme>/<size>/<context>/<name>.<suffix>, as icon themes
// lay them out) that the theme loader could not read safely, or nothing.
std::optional<QString> unsafe_icon_file(const QString& root, const QString& name)
{
    for (const QString& theme : subdirs(root)) {
        const QString theme_dir = root + QLatin1Char('/') + theme;
        for (const QString& size : subdirs(theme_dir)) {
            const QString size_dir = theme_dir + QLatin1Char('/') + size;
            for (const QString& context : subdirs(size_dir)) {
                for (const QString& suffix : PICTURE_SUFFIXES) {
                    const QString file = size_dir + QLatin1Char('/') + context + QLatin1Char('/') + name + suffix;
                    struct stat st {};
                    // lstat() also sees a link whose target is missing. The stat() below then
                    // fails on it, so a dangling link counts as unsafe rather than absent.
                    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
                        continue;  // nothing there
                    // stat() follows links, so a link to a FIFO or device is judged by its target.
                    // It does not open the file and so cannot block on a FIFO.
                    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)
                        || st.st_size > fileio::RECORD_MAX_BYTES)
                        return file;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

QPixmap read_pixmap(const QString& path)
{
    QPixmap pm;
    // Data that is no picture leaves the pixmap null, just as an unreadable file does, so callers
    // need only test isNull().
    if (const std::optional<QByteArray> data = fileio::read_file(path, fileio::RECORD_MAX_BYTES))
        pm.loadFromData(*data);
    return pm;
}

QIcon theme_icon(const QString& name, const QString& fallback_file)
{
    QIcon fallback;
    if (const QPixmap pm = read_pixmap(fallback_file); !pm.isNull())
        fallback.addPixmap(pm);
    // The closing slash keeps the match to whole folder names: with home "/home/a", the root
    // "/home/ab/icons" is not taken as lying below it.
    const QString home = paths::home() + QLatin1Char('/');
    for (const QString& root : QIcon::themeSearchPaths()) {
        if (!root.startsWith(home))
            continue;  // the system's folders hold what packages put there
        if (const std::optional<QString> bad = unsafe_icon_file(root, name)) {
            qCWarning(lc_images).noquote() << QStringLiteral("not using the icon theme: %1 is not a picture file of at "
                                                             "most %2 bytes")
                                                  .arg(*bad)
                                                  .arg(fileio::RECORD_MAX_BYTES);
            return fallback;
        }
    }
    return QIcon::fromTheme(name, fallback);
}

}  // namespace user_images
