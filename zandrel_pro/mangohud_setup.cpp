/*
 * Switches frame-rate capture on, off or up to date by editing files under the user's data and
 * config directories. An install picks a package, unpacks it if the copy on disk differs, reads
 * the library's exports, then writes the MangoHud configuration, the layer manifest, the Steam
 * entry and last the record. The manifest acts as the on/off switch, and the record tells undo()
 * what to do with the Steam entry. Install, uninstall and refresh share one recursive lock. The
 * package is checked again at each install and refresh, so an existing copy is reused only while
 * its stamp equals the package's.
 */
#include "zandrel_pro/mangohud_setup.h"

#include "zandrel/appimage_env.h"
#include "zandrel/datadirs.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/fileio.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/trusted_path.h"
#include "zandrel_pro/elf_symbols.h"
#include "zandrel_pro/fps.h"
#include "zandrel_pro/tar_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_mangohud, "zandrel.pro.mangohud_setup")

namespace mangohud_setup {

namespace {

// Three places must agree on this name: the manifest's enable_environment, the prefix put into
// Exec lines, and the tests that recognise an Exec line already rewritten. After a rename, entries
// written under the old name would be taken for the user's own and backed up as such.
const char* const ENABLE_VAR = "ZANDREL_FPS";
// Applies to each query separately. The queries run one after another under the setup lock, so
// three launchers can hold up an install for about 24 seconds.
constexpr int FLATPAK_TIMEOUT_MS = 8000;

struct FlatpakLauncher {
    const char* app_id;
    const char* name;
};
// These launchers are merely looked up and reported in flatpak_detected; nothing of theirs is
// changed.
constexpr FlatpakLauncher FLATPAK_LAUNCHERS[] = {
    {"com.valvesoftware.Steam", "Steam"},
    {"net.lutris.Lutris", "Lutris"},
    {"com.heroicgameslauncher.hgl", "Heroic"},
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals. The reference lets the setter write to it.
QStringList& steam_entries_override()
{
    static QStringList list;
    return list;
}

QString& pro_dir_override()
{
    static QString dir;
    return dir;
}

// POSIX calls need the path in the local 8-bit encoding. The result is a temporary: constData() on
// it is valid until the end of the full expression, so keep the QByteArray in a variable when the
// pointer must live longer.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

// Describes a symbolic link itself, not its target, and leaves errno for the caller to tell
// "absent" from other failures.
bool lstat_path(const QString& p, struct stat* st)
{
    return ::lstat(local(p).constData(), st) == 0;
}

// Follows symbolic links, unlike lstat_path(): a link to a regular file counts, a dangling link
// does not.
bool is_regular_file(const QString& p)
{
    return QFileInfo(p).isFile();
}

// A path that is already absent counts as removed. A link to a directory is unlinked without
// touching what it points to, because lstat does not report it as a directory.
bool remove_tree(const QString& p)
{
    struct stat st {};
    if (!lstat_path(p, &st))
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return QDir(p).removeRecursively();
    return ::unlink(local(p).constData()) == 0;
}

}  // namespace

QString install_dir()
{
    return paths::data_dir() + QStringLiteral("/mangohud");
}
QString script_path()
{
    return install_dir() + QStringLiteral("/usr/bin/mangohud");
}
// The part below install_dir() mirrors the package's own layout. _extract_bundle() checks the same
// relative path in the temporary tree, so the two must change together.
QString lib_dir()
{
    return install_dir() + QStringLiteral("/usr/lib/mangohud/lib64");
}
QString lib_path()
{
    return lib_dir() + QStringLiteral("/libMangoHud.so");
}
QString layer_dir()
{
    return paths::data_home() + QStringLiteral("/vulkan/implicit_layer.d");
}
QString layer_manifest()
{
    return layer_dir() + QStringLiteral("/zandrel_mangohud.json");
}
QString config_path()
{
    return paths::config_dir() + QStringLiteral("/mangohud.conf");
}
QString record_path()
{
    return paths::config_dir() + QStringLiteral("/auto_fps.json");
}
QString apps_dir()
{
    return paths::applications_dir();
}
// Carries the same file name as the system's entry, which is what makes desktops prefer this one
// from the user's data directory.
QString steam_override()
{
    return apps_dir() + QStringLiteral("/steam.desktop");
}
// The added suffix means the backup no longer ends in ".desktop", so menus do not list it as a
// second Steam.
QString steam_backup()
{
    return apps_dir() + QStringLiteral("/steam.desktop.zrbak");
}

void set_system_steam_entries(const QStringList& candidates)
{
    steam_entries_override() = candidates;
}

void set_pro_dir(const QString& dir)
{
    pro_dir_override() = dir;
}

// A non-empty override replaces the system list as a whole; the two are not merged.
QStringList system_steam_entries()
{
    if (!steam_entries_override().isEmpty())
        return steam_entries_override();
    return {QStringLiteral("/usr/share/applications/steam.desktop"),
            QStringLiteral("/usr/local/share/applications/steam.desktop")};
}

// Reads just the stamp and unpacks nothing. A package whose stamp is missing or unreadable is
// reported as TooOld, not None.
PackageState package_state()
{
    const std::optional<QString> tar = _bundle_tar();
    if (!tar)
        return PackageState::None;
    const std::optional<QByteArray> stamp = package_stamp(*tar);
    return stamp && can_log_live(*stamp) ? PackageState::Ships : PackageState::TooOld;
}

std::optional<QString> _bundle_tar(const QString& pro_dir)
{
    // What an unpacked package holds ends up in every game the user starts,
    // so a package counts only where no other user can have put it. The
    // image's own package is the running program's.
    QStringList candidates;
    const QByteArray env = qgetenv("ZANDREL_MANGOHUD_BUNDLE");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env);
    std::optional<QString> image_package;
    if (const std::optional<QString> appdir = appimage_env::appdir())
        image_package = *appdir + QStringLiteral("/usr/share/mangohud/MangoHud-package.tar");
    if (image_package)
        candidates << *image_package;
    // An explicit argument wins over the folder set by set_pro_dir(), which wins over the
    // program's own data folder.
    const QString pro = !pro_dir.isEmpty()             ? pro_dir
        : !pro_dir_override().isEmpty() ? pro_dir_override()
                                        : datadirs::pro_dir();
    QString shipped = pro.isEmpty() ? QString() : pro + QStringLiteral("/vendor/MangoHud-package.tar");
#ifdef ZANDREL_BUILD_MANGOHUD_PACKAGE
    // Run from the build tree, the data folders are the source tree's; the
    // package is a build product and stays in the build tree.
    if (!pro.isEmpty() && QFileInfo(pro) == QFileInfo(QStringLiteral(ZANDREL_SOURCE_PRO_DIR)))
        shipped = QStringLiteral(ZANDREL_BUILD_MANGOHUD_PACKAGE);
#endif
    if (!shipped.isEmpty())
        candidates << shipped;
    // The first candidate that exists and is accepted wins. A refused one is logged and the search
    // goes on, so a bad environment value does not hide the shipped package.
    for (const QString& c : candidates) {
        if (!is_regular_file(c))
            continue;
        QString why;
        // The image's package skips the ownership check. Outside an image image_package is empty,
        // equals no candidate, and each existing file goes through trusted_path::check().
        if (c == image_package || trusted_path::check(c, &why))
            return c;
        qCWarning(lc_mangohud).noquote() << "MangoHud package" << c << "refused:" << why;
    }
    return std::nullopt;
}

std::optional<QByteArray> package_stamp(const QString& tar)
{
    return tar_extract::read_member(tar, QString::fromLatin1(STAMP_MEMBER), 4096);
}

std::optional<std::pair<int, int>> stamp_version(const QByteArray& stamp)
{
    // The multiline option lets the version line stand anywhere in the stamp. "version=v0.7.2"
    // gives (0, 7) and "version=0.8-rc1" gives (0, 8), while "version=0.7x" does not match because
    // a separator must follow the minor number. At most six digits per number keeps toInt() within
    // range.
    static const QRegularExpression re(QStringLiteral("^version=v?(\\d{1,6})\\.(\\d{1,6})(?:[.\\-+~].*)?$"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(stamp));
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair {m.captured(1).toInt(), m.captured(2).toInt()};
}

// Pairs compare the major number first, then the minor, as numbers: (0, 7), (0, 10) and (1, 0)
// pass, (0, 6) fails. A stamp without a version fails too.
bool can_log_live(const QByteArray& stamp)
{
    const std::optional<std::pair<int, int>> v = stamp_version(stamp);
    return v && *v >= std::pair {MIN_MAJOR, MIN_MINOR};
}

// A package that cannot be unpacked or a library without an entry point shares the same reason but
// returns false here, since the detail differs.
bool needs_newer_mangohud(const AutoFpsInstallResult& r)
{
    return !r.ok && r.reason == QLatin1String("mangohud-unavailable")
        && (r.detail == QLatin1String(unavailable::NO_PACKAGE) || r.detail == QLatin1String(unavailable::TOO_OLD));
}

// Run this once per freshly unpacked script. The replacement still contains the text searched for,
// so a second pass would put the prefix in again: with install "/d/mangohud", "/usr/lib/mangohud"
// becomes "/d/mangohud/usr/lib/mangohud".
void _fix_script_paths(const QString& script, const QString& install)
{
    const std::optional<QByteArray> text = fileio::read_file(script, fileio::SETTINGS_MAX_BYTES);
    if (!text)
        return;
    QByteArray fixed = *text;
    fixed.replace("/usr/lib/mangohud", local(install) + "/usr/lib/mangohud");
    if (fixed == *text)
        return;
    // Mode 0755 keeps the rewritten launcher executable.
    fileio::replace(script, fixed, {0755, {}});
}

namespace {

// Puts the finished tree `fresh` at `install`. An older copy there is
// swapped out in one step and removed, so a game starting meanwhile finds
// either the old library or the new one.
bool move_into_place(const QString& fresh, const QString& install)
{
    const QByteArray from = local(fresh);
    const QByteArray to = local(install);
    struct stat st {};
    // With nothing at the target a plain rename is enough. Any lstat error other than ENOENT is a
    // failure, because it leaves unknown what is there.
    if (!lstat_path(install, &st))
        return errno == ENOENT && ::rename(from.constData(), to.constData()) == 0;
    // The exchange needs both paths to exist on one file system, which is why the new tree is
    // unpacked next to the install directory.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        remove_tree(fresh);  // now the old copy
        return true;
    }
    // EINVAL and ENOSYS mean the file system or the kernel does not offer the exchange. After any
    // other error both trees are still where they were.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without exchange: the old copy steps aside first.
    QByteArray aside = local(QFileInfo(install).absolutePath()) + "/.mangohud-old-XXXXXX";
    // mkdtemp() writes the real name over the X characters inside `aside`, so the paths built from
    // it below must come after this call.
    if (!::mkdtemp(aside.data()))
        return false;
    const QByteArray old = aside + "/mangohud";
    if (::rename(to.constData(), old.constData()) != 0) {
        ::rmdir(aside.constData());
        return false;
    }
    // If the new tree cannot move in, the old one is renamed back first. Removing the aside
    // directory before that would delete the previous copy.
    const bool ok = ::rename(from.constData(), to.constData()) == 0;
    if (!ok)
        ::rename(old.constData(), to.constData());
    remove_tree(QString::fromLocal8Bit(aside));
    return ok;
}

// The stamp must be a regular file itself, not a link to one. No stamp means the copy's origin is
// unknown, and _extract_bundle() then unpacks afresh.
std::optional<QByteArray> copy_stamp()
{
    struct stat st {};
    const QString p = install_dir() + QLatin1Char('/') + QLatin1String(STAMP_MEMBER);
    if (!lstat_path(p, &st) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return fileio::read_file(p, fileio::SETTINGS_MAX_BYTES);
}

std::optional<ExtractedCopy> unavailable_copy(QString* detail, const char* why)
{
    if (detail)
        *detail = QString::fromLatin1(why);
    return std::nullopt;
}

}  // namespace

std::optional<ExtractedCopy> _extract_bundle(QString* detail)
{
    const QString install = install_dir();
    const ExtractedCopy copy {script_path(), lib_dir()};
    // A copy counts only complete: a tree left half-made by a crash is
    // unpacked again.
    const bool complete = is_regular_file(copy.script) && is_regular_file(lib_path());
    // An incomplete copy leaves `have` empty, so it cannot match the package's stamp below and
    // falls through to unpacking.
    const std::optional<QByteArray> have = complete ? copy_stamp() : std::nullopt;
    const std::optional<QString> tar = _bundle_tar();
    if (!tar) {
        // Nothing to compare with, and nothing this program ships: a copy
        // left by an earlier build is not started.
        return unavailable_copy(detail, unavailable::NO_PACKAGE);
    }
    // Checked before the existing copy is considered, so a good copy on disk is not used either
    // when the package has no usable stamp.
    const std::optional<QByteArray> stamp = package_stamp(*tar);
    if (!stamp || !can_log_live(*stamp))
        return unavailable_copy(detail, unavailable::TOO_OLD);
    // The stamps are compared byte for byte, not by version: two packages of the same MangoHud
    // version with different build lines count as different, and the copy is replaced.
    if (have && *have == *stamp)
        return copy;

    const QString parent = QFileInfo(install).absolutePath();
    if (!paths::make_dirs(parent))
        return unavailable_copy(detail, unavailable::BAD_PACKAGE);
    // Unpacked beside the install directory and renamed into place only
    // when complete, so a broken or interrupted unpacking is never used.
    QByteArray tmpl = local(parent) + "/.mangohud-extract-XXXXXX";
    // The directory starts with mode 0700, which closes it to other users while it fills; it gets
    // its ordinary mode just before the move.
    if (!::mkdtemp(tmpl.data()))
        return unavailable_copy(detail, unavailable::BAD_PACKAGE);
    const QString tmp = QString::fromLocal8Bit(tmpl);
    QString why;
    bool ok = tar_extract::extract(*tar, tmp, &why);
    if (ok) {
        const QString tmp_script = tmp + QStringLiteral("/usr/bin/mangohud");
        // Takes the final directory, not the temporary one, because the script runs from there
        // after the rename.
        _fix_script_paths(tmp_script, install);
        ok = is_regular_file(tmp_script)
            && is_regular_file(tmp + QStringLiteral("/usr/lib/mangohud/lib64/libMangoHud.so"));
        if (!ok)
            why = QStringLiteral("the package lacks the launcher script or the library");
    }
    if (ok) {
        ::chmod(tmpl.constData(), fileio::masked(0755));
        ok = move_into_place(tmp, install);
        if (!ok)
            why = QStringLiteral("cannot move the unpacked copy into place: ") + QString::fromLocal8Bit(strerror(errno));
    }
    // Single exit for every failure after the temporary directory exists: log the cause, delete
    // the partial tree and leave an earlier install as it was.
    if (!ok) {
        qCWarning(lc_mangohud) << "MangoHud package not unpacked:" << why;
        remove_tree(tmp);
        return unavailable_copy(detail, unavailable::BAD_PACKAGE);
    }
    return copy;
}

std::optional<QString> extracted_library(QString* detail)
{
    const std::optional<ExtractedCopy> copy = _extract_bundle(detail);
    if (!copy)
        return std::nullopt;
    return copy->lib_dir + QStringLiteral("/libMangoHud.so");
}

// The result decides which functions _write_private_layer() names, so it must come from the same
// library file. Negotiate wins when both kinds are exported, and one overlay_ symbol without the
// other gives nothing.
std::optional<LayerEntry> layer_entry(const QString& so_path)
{
    const std::optional<QSet<QByteArray>> names = elf_symbols::dynamic_exports(so_path);
    if (!names)
        return std::nullopt;
    if (names->contains("vkNegotiateLoaderLayerInterfaceVersion"))
        return LayerEntry::Negotiate;
    if (names->contains("overlay_GetInstanceProcAddr") && names->contains("overlay_GetDeviceProcAddr"))
        return LayerEntry::OverlayProcAddr;
    return std::nullopt;
}

bool _write_auto_config(const QString& pci_dev)
{
    // Accepts a lower-case PCI address such as "0000:03:00.0"; "0000:03:00.8" fails because the
    // function number ends at 7. An address that does not match is no error: the pci_dev line is
    // left out.
    static const QRegularExpression pci_re(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$"));
    QString text = QStringLiteral("output_folder=") + fps::fps_log_dir() + QLatin1Char('\n');
    // MangoHud samples every 100 ms and begins logging by itself one second after start. Both
    // alpha values are zero so that the overlay stays invisible while it records.
    text += QStringLiteral("log_interval=100\nautostart_log=1\nfps_only=1\nalpha=0\nbackground_alpha=0\n");
    if (pci_re.match(pci_dev).hasMatch())
        text += QStringLiteral("pci_dev=") + pci_dev + QLatin1Char('\n');
    return paths::make_dirs(paths::config_dir()) && fileio::replace(config_path(), text.toUtf8());
}

bool _write_private_layer(const QString& so_path, LayerEntry entry)
{
    // The manifest maps the loader's function names to symbols in the library. A name the library
    // does not export would keep the layer from loading, hence the split by entry form.
    json::Value functions = json::Value::object();
    if (entry == LayerEntry::Negotiate) {
        functions.add(QStringLiteral("vkNegotiateLoaderLayerInterfaceVersion"), "vkNegotiateLoaderLayerInterfaceVersion");
    } else {
        // MangoHud's own names for the two entry points of older loaders.
        functions.add(QStringLiteral("vkGetInstanceProcAddr"), "overlay_GetInstanceProcAddr");
        functions.add(QStringLiteral("vkGetDeviceProcAddr"), "overlay_GetDeviceProcAddr");
    }
    json::Value layer = json::Value::object();
    layer.add(QStringLiteral("name"), "VK_LAYER_ZANDREL_mangohud");
    layer.add(QStringLiteral("type"), "GLOBAL");
    layer.add(QStringLiteral("api_version"), "1.3.0");
    // An absolute path is needed because the loader resolves a relative one against the manifest's
    // own directory.
    layer.add(QStringLiteral("library_path"), QFileInfo(so_path).absoluteFilePath());
    layer.add(QStringLiteral("implementation_version"), "1");
    layer.add(QStringLiteral("description"), "Zandrel Pro: FPS capture (private layer)");
    layer.add(QStringLiteral("functions"), std::move(functions));
    // An implicit layer with enable_environment stays out of processes that lack this variable and
    // value, so games started without the Steam prefix are unaffected.
    layer.add(QStringLiteral("enable_environment"), json::Value::object().add(QString::fromLatin1(ENABLE_VAR), "1"));
    // The Vulkan loader requires this member for implicit layers, and it wins over the enabling
    // variable: setting DISABLE_MANGOHUD turns capture off for one process.
    layer.add(QStringLiteral("disable_environment"), json::Value::object().add(QStringLiteral("DISABLE_MANGOHUD"), "1"));
    json::Value doc = json::Value::object();
    doc.add(QStringLiteral("file_format_version"), "1.0.0");
    doc.add(QStringLiteral("layer"), std::move(layer));
    // Once this file is in place auto_fps_enabled() returns true, so callers do their checks and
    // write the configuration beforehand.
    return paths::make_dirs(layer_dir()) && fileio::replace(layer_manifest(), doc.dump(2));
}

QString shell_quote(const QString& s)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_@%+=:,./-]"));
    // Without the quotes an empty argument would vanish from the command line instead of standing
    // as a word.
    if (s.isEmpty())
        return QStringLiteral("''");
    if (!unsafe.match(s).hasMatch())
        return s;
    QString q = s;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds a
    // double-quoted quote and reopens it: it's becomes 'it'"'"'s'.
    q.replace(QLatin1String("'"), QLatin1String("'\"'\"'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// For a config path "/c/50% off/mangohud.conf" the space forces quotes and the percent sign is
// doubled, giving MANGOHUD_CONFIGFILE='/c/50%% off/mangohud.conf'. Shell quoting comes first,
// since the desktop-entry escapes apply to the finished word.
std::optional<QString> _env_prefix()
{
    const QString path = config_path();
    // A line break or other control character cannot stand in a desktop
    // entry's value.
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    QString word = shell_quote(path);
    // Desktop entry rules on top of the shell word: a backslash is written
    // twice in a value, and "%" is written "%%" in a launch command.
    word.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    word.replace(QLatin1String("%"), QLatin1String("%%"));
    // Launch commands are not run through a shell, so the assignments need the env program in
    // front. The trailing space lets the original command follow directly.
    return QStringLiteral("env ") + QString::fromLatin1(ENABLE_VAR) + QStringLiteral("=1 MANGOHUD_CONFIGFILE=") + word
        + QLatin1Char(' ');
}

QString steam_override_text(const QString& base, const QString& prefix)
{
    QStringList lines = base.split(QLatin1Char('\n'));
    // Splitting "a\n" yields "a" and an empty text. Dropping that last one keeps the final newline
    // added below from doubling; text without a final newline gains one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Covers the Exec lines of desktop actions as well as the main one, but not TryExec.
        // "Exec=/usr/bin/steam %U" becomes "Exec=env ZANDREL_FPS=1 MANGOHUD_CONFIGFILE=...
        // /usr/bin/steam %U", with mid(5) skipping the five characters of "Exec=". Lines that
        // already name the variable stay, so a second run adds no second prefix.
        if (line.startsWith(QLatin1String("Exec=")) && !line.contains(QLatin1String(ENABLE_VAR)))
            line = QStringLiteral("Exec=") + prefix + line.mid(5);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QString> _steam_native_src()
{
    for (const QString& c : system_steam_entries())
        if (is_regular_file(c))
            return c;
    return std::nullopt;
}

// Relies on the exit status: `flatpak info` fails for an application that is not installed.
bool _flatpak_installed(const QString& app_id)
{
    runner::Options opt;
    opt.timeout_ms = FLATPAK_TIMEOUT_MS;
    return runner::run({QStringLiteral("flatpak"), QStringLiteral("info"), app_id}, opt).ok();
}

bool _existing_user_mangohud()
{
    if (QFileInfo::exists(paths::config_home() + QStringLiteral("/MangoHud/MangoHud.conf")))
        return true;
    if (!runner::which(QStringLiteral("mangohud")).isEmpty())
        return true;
    // QDir::System also lists dangling links, so a MangoHud manifest whose target is gone still
    // counts. The private manifest does not match, as its name starts with "zandrel_".
    const QStringList jsons = QDir(layer_dir()).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& n : jsons)
        if (n.startsWith(QLatin1String("MangoHud")))
            return true;
    return false;
}

// Takes no lock. During an install it can already be true while the Steam entry and the record are
// still being written.
bool auto_fps_enabled()
{
    return QFileInfo::exists(layer_manifest());
}

AutoFpsStatus auto_fps_status()
{
    return {auto_fps_enabled(), _existing_user_mangohud()};
}

namespace {

// One Exec line naming the variable is enough to treat the whole file as written by an earlier
// install.
bool is_own_override(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("Exec=") && line.contains(ENABLE_VAR))
            return true;
    return false;
}

// A copy of `src` at `dst` with its times and its mode through the umask.
bool copy_with_times(const QString& src, const QString& dst)
{
    struct stat st {};
    if (::stat(local(src).constData(), &st) != 0)
        return false;
    const std::optional<QByteArray> data = fileio::read_file(src, fileio::SETTINGS_MAX_BYTES);
    // Written with mode 0600 first and widened afterwards, so the copy is at no moment readable by
    // more users than the source.
    if (!data || !fileio::replace(dst, *data, {0600, {}}))
        return false;
    const int fd = ::open(local(dst).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Times are set last, after the data is written, because writing would change them again. They
    // were read before the source was opened, so its access time is the one from before this copy.
    const bool ok = ::fchmod(fd, fileio::masked(st.st_mode & 0777)) == 0 && ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

// NoSystemEntry is not a failure: the install goes on and just leaves Steam out of the launchers.
enum class SteamStep { Written, NoSystemEntry, Failed };

struct SteamRecord {
    bool system_found = false;
    std::optional<QString> backup;  // steam_native_backup (nothing: null)
    bool written = false;           // steam_native
};

SteamStep inject_steam_native(SteamRecord& rec, const QString& prefix)
{
    const std::optional<QString> sys = _steam_native_src();
    // The system entry is looked for first, even when the user has an entry of their own: without
    // a system one that user entry is left alone.
    if (!sys)
        return SteamStep::NoSystemEntry;
    rec.system_found = true;
    const QString user = steam_override();
    const QString backup = steam_backup();
    std::optional<QByteArray> base;
    if (QFileInfo::exists(user)) {
        base = fileio::read_file(user, fileio::SETTINGS_MAX_BYTES);
        if (!base)
            return SteamStep::Failed;
        // An override from an earlier install must not be copied over the backup; uninstalling
        // would then bring back an entry that still starts capture. The existing backup, if any,
        // is carried into the new record.
        if (is_own_override(*base)) {
            if (QFileInfo::exists(backup))
                rec.backup = backup;
        } else {
            // The user's own entry. It is what an uninstall brings back, so
            // the backup always holds its current text, also over a backup
            // left from an older install.
            if (!paths::make_dirs(apps_dir()) || !copy_with_times(user, backup))
                return SteamStep::Failed;
            rec.backup = backup;
        }
    } else {
        // With no user entry the text comes from the system's and rec.backup stays empty, which
        // makes undo() delete the override instead of restoring something.
        base = fileio::read_file(*sys, fileio::SETTINGS_MAX_BYTES);
        if (!base)
            return SteamStep::Failed;
    }
    const QString text = steam_override_text(QString::fromUtf8(*base), prefix);
    if (!paths::make_dirs(apps_dir()) || !fileio::replace(user, text.toUtf8()))
        return SteamStep::Failed;
    rec.written = true;
    return SteamStep::Written;
}

json::Value record_json(const SteamRecord& steam, const QStringList& launchers, const QStringList& flatpaks)
{
    json::Value rec = json::Value::object();
    rec.add(QStringLiteral("layer"), layer_manifest());
    rec.add(QStringLiteral("config"), config_path());
    json::Value l = json::Value::array();
    for (const QString& s : launchers)
        l.push(s);
    rec.add(QStringLiteral("launchers"), std::move(l));
    // The member has three states: absent when no system entry was found, null when there was
    // nothing of the user's to keep, and a path when a backup exists.
    if (steam.system_found)
        rec.add(QStringLiteral("steam_native_backup"), steam.backup ? json::Value(*steam.backup) : json::Value());
    if (steam.written)
        rec.add(QStringLiteral("steam_native"), steam_override());
    json::Value f = json::Value::array();
    for (const QString& s : flatpaks)
        f.push(s);
    rec.add(QStringLiteral("flatpak_detected"), std::move(f));
    return rec;
}

// Undoes an install as described by a record's two Steam members. Only the
// fixed override and backup paths are touched, whatever the record names.
void undo(const QJsonObject& rec)
{
    ::unlink(local(layer_manifest()).constData());
    // The manifest is already gone at this point, so capture is off even if restoring the Steam
    // entry fails.
    const QJsonValue backup = rec.value(QStringLiteral("steam_native_backup"));
    const QJsonValue native = rec.value(QStringLiteral("steam_native"));
    struct stat st {};
    // Renaming the backup over the override restores the user's entry and uses up the backup in
    // one step. If the record names a backup that no longer exists as a regular file, the second
    // branch removes the override. With neither member set, the Steam entry is not touched.
    if (backup.isString() && !backup.toString().isEmpty() && lstat_path(steam_backup(), &st) && S_ISREG(st.st_mode)) {
        if (::rename(local(steam_backup()).constData(), local(steam_override()).constData()) != 0)
            qCWarning(lc_mangohud) << "cannot restore the Steam entry:" << strerror(errno);
    } else if (native.isString() && !native.toString().isEmpty()) {
        ::unlink(local(steam_override()).constData());
    }
}

// Held by install, uninstall and refresh: the refresh runs on a thread of
// its own at start, while the FPS tab may switch capture on or off. Never
// destroyed, since that thread may still hold it while the process ends.
std::recursive_mutex& setup_lock()
{
    // Recursive because install_auto_fps() calls uninstall_auto_fps() while it already holds the
    // lock.
    static auto* m = new std::recursive_mutex();
    return *m;
}

AutoFpsInstallResult failure(const QString& reason, const QString& detail = {})
{
    AutoFpsInstallResult r;
    r.reason = reason;
    r.detail = detail;
    return r;
}

}  // namespace

AutoFpsInstallResult install_auto_fps(const QString& pci_dev)
{
    const std::lock_guard hold(setup_lock());
    QString detail;
    const std::optional<QString> so = extracted_library(&detail);
    if (!so)
        return failure(QStringLiteral("mangohud-unavailable"), detail);
    const std::optional<LayerEntry> entry = layer_entry(*so);
    if (!entry)
        return failure(QStringLiteral("mangohud-unavailable"), QString::fromLatin1(unavailable::NO_LAYER_ENTRY));
    // The checks up to _env_prefix() come before the first write to the configuration or manifest,
    // so a refusal here leaves an existing setup switched as it was, apart from a possibly renewed
    // library copy.
    if (!fps::is_fps_log_dir_safe())
        return failure(QStringLiteral("fps-log-dir-unsafe"));
    const std::optional<QString> prefix = _env_prefix();
    if (!prefix)
        return failure(QStringLiteral("config-path-unsafe"), config_path());
    if (!_write_auto_config(pci_dev))
        return failure(QStringLiteral("write-failed"), config_path());
    if (!_write_private_layer(*so, *entry))
        return failure(QStringLiteral("write-failed"), layer_manifest());
    // From here on a failure takes the install back, so that capture is
    // never left on without a record that can undo it.
    SteamRecord steam;
    QStringList launchers;
    const SteamStep step = inject_steam_native(steam, *prefix);
    if (step == SteamStep::Failed) {
        // Takes the lock a second time and also removes mangohud.conf and the unpacked copy, so
        // the next install unpacks again.
        uninstall_auto_fps();  // by the earlier record, if there is one
        return failure(QStringLiteral("write-failed"), steam_override());
    }
    if (step == SteamStep::Written)
        launchers << QStringLiteral("Steam");
    QStringList flatpaks;
    for (const FlatpakLauncher& f : FLATPAK_LAUNCHERS)
        if (_flatpak_installed(QString::fromLatin1(f.app_id)))
            flatpaks << QString::fromLatin1(f.name);
    const json::Value rec = record_json(steam, launchers, flatpaks);
    const QByteArray rec_text = rec.dump(2);
    if (!paths::make_dirs(paths::config_dir()) || !fileio::replace(record_path(), rec_text)) {
        // Undoes from the text in memory, since the record for this run did not reach the disk;
        // uninstall_auto_fps() would read an older record or none and could miss this run's Steam
        // change. The configuration and the unpacked copy stay.
        undo(QJsonDocument::fromJson(rec_text).object());
        ::unlink(local(record_path()).constData());
        return failure(QStringLiteral("write-failed"), record_path());
    }
    AutoFpsInstallResult r;
    r.ok = true;
    r.launchers = launchers;
    r.flatpak_detected = flatpaks;
    // Information for the caller; a MangoHud of the user's own does not stop the install.
    r.existing_mangohud = _existing_user_mangohud();
    return r;
}

void uninstall_auto_fps()
{
    const std::lock_guard hold(setup_lock());
    // Must run before the record is unlinked below, as the record is what tells whether a backup
    // has to come back.
    undo(fileio::read_json_object(record_path()));
    ::unlink(local(record_path()).constData());
    // The FPS card promises that switching off reverts every change: the
    // MangoHud configuration and the unpacked copy go too (a game running
    // with the layer keeps what it has loaded).
    ::unlink(local(config_path()).constData());
    // remove_tree() also succeeds when the directory is absent, so the warning means something was
    // really left behind.
    if (!remove_tree(install_dir()))
        qCWarning(lc_mangohud) << "cannot remove" << install_dir();
}

void refresh_auto_fps()
{
    const std::lock_guard hold(setup_lock());
    // Tested under the lock, so an uninstall on another thread cannot finish between this test and
    // the manifest write and have capture switched on again.
    if (!auto_fps_enabled())
        return;
    // Unpacks the package again when it is not the one the copy came from.
    const std::optional<QString> so = extracted_library();
    // Without a usable package the existing copy and manifest stay untouched, so capture switched
    // on earlier keeps its state. The Steam entry, the configuration and the record are not
    // rewritten by a refresh in any case.
    if (!so)
        return;
    const std::optional<LayerEntry> entry = layer_entry(*so);
    if (!entry)
        return;
    // The new library may want the other form of entry point.
    _write_private_layer(*so, *entry);
}

}  // namespace mangohud_setup
