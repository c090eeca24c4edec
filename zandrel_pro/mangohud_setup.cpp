#include "zandrel_pro/mangohud_setup.h"

#include "zandrel/datadirs.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/fileio.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel_pro/fps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_mangohud, "zandrel.pro.mangohud_setup")

namespace mangohud_setup {

namespace {

const char* const ENABLE_VAR = "ZANDREL_FPS";
constexpr int FLATPAK_TIMEOUT_MS = 8000;

struct FlatpakLauncher {
    const char* app_id;
    const char* name;
};
constexpr FlatpakLauncher FLATPAK_LAUNCHERS[] = {
    {"com.valvesoftware.Steam", "Steam"},
    {"net.lutris.Lutris", "Lutris"},
    {"com.heroicgameslauncher.hgl", "Heroic"},
};

QStringList& steam_entries_override()
{
    static QStringList list;
    return list;
}

QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

bool lstat_path(const QString& p, struct stat* st)
{
    return ::lstat(local(p).constData(), st) == 0;
}

bool is_regular_file(const QString& p)
{
    return QFileInfo(p).isFile();
}

// ---- safe extraction ----

// Splits a member name into its components: leading slashes and "."
// steps dropped. Nothing when it holds a ".." step.
std::optional<QStringList> member_components(const QString& name)
{
    QStringList out;
    for (const QString& c : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String(".."))
            return std::nullopt;
        out << c;
    }
    return out;
}

QString join_under(const QString& dest, const QStringList& comps)
{
    return comps.isEmpty() ? dest : dest + QLatin1Char('/') + comps.join(QLatin1Char('/'));
}

QString read_link(const QString& p)
{
    char buf[4096];
    const ssize_t n = ::readlink(local(p).constData(), buf, sizeof buf - 1);
    return n > 0 ? QString::fromLocal8Bit(buf, n) : QString();
}

// Follows the relative path `target` from the directory `stack` (components
// under dest), through links already on disk, and leaves `stack` where it
// lands. False when a step leaves dest or a link on the way is absolute.
bool resolve_inside(const QString& dest, QStringList& stack, const QString& target, int depth = 0)
{
    if (depth > 40 || target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& c : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        const QString here = join_under(dest, stack + QStringList{c});
        struct stat st {};
        if (lstat_path(here, &st) && S_ISLNK(st.st_mode)) {
            if (!resolve_inside(dest, stack, read_link(here), depth + 1))
                return false;
            continue;
        }
        stack << c;
    }
    return true;
}

// Regular files: no set-id or sticky bits, no group or other write, owner
// read and write, group and other execute only with owner execute.
mode_t file_mode(mode_t m)
{
    m &= 07777;
    m &= ~static_cast<mode_t>(S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH);
    m |= S_IRUSR | S_IWUSR;
    if (!(m & S_IXUSR))
        m &= ~static_cast<mode_t>(S_IXGRP | S_IXOTH);
    return m;
}

// False when a directory on the way to `comps` under dest is a link or not a
// directory.
bool parents_plain(const QString& dest, const QStringList& comps)
{
    for (qsizetype i = 1; i < comps.size(); ++i) {
        struct stat st {};
        if (!lstat_path(join_under(dest, comps.mid(0, i)), &st))
            return true;  // created on the way down
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};
struct DiskWriter {
    archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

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

bool safe_extract(const QString& tar, const QString& dest_in, QString* why)
{
    const auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString dest = QFileInfo(dest_in).absoluteFilePath();
    ArchiveReader in;
    archive_read_support_filter_all(in.a);
    archive_read_support_format_tar(in.a);
    if (archive_read_open_filename(in.a, local(tar).constData(), 64 * 1024) != ARCHIVE_OK)
        return refuse(QStringLiteral("cannot open the package"));
    DiskWriter out;
    // Backstops only: every member is checked below before it is written.
    archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK
                                              | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    for (;;) {
        archive_entry* e = nullptr;
        const int rh = archive_read_next_header(in.a, &e);
        if (rh == ARCHIVE_EOF)
            break;
        if (rh < ARCHIVE_WARN)
            return refuse(QStringLiteral("broken package: ") + QString::fromUtf8(archive_error_string(in.a)));
        const QString name = QString::fromLocal8Bit(archive_entry_pathname(e));
        const std::optional<QStringList> comps = member_components(name);
        if (!comps)
            return refuse(QStringLiteral("member climbs out: ") + name);
        if (comps->isEmpty()) {
            archive_read_data_skip(in.a);
            continue;
        }
        if (!parents_plain(dest, *comps))
            return refuse(QStringLiteral("member goes through a link: ") + name);
        const QString target_path = join_under(dest, *comps);
        struct stat leaf {};
        if (lstat_path(target_path, &leaf) && S_ISLNK(leaf.st_mode))
            return refuse(QStringLiteral("member would replace a link: ") + name);

        const mode_t type = archive_entry_filetype(e);
        const char* hard = archive_entry_hardlink(e);
        if (hard) {
            const QString h = QString::fromLocal8Bit(hard);
            if (h.startsWith(QLatin1Char('/')))
                return refuse(QStringLiteral("hard link to an absolute path: ") + name);
            const std::optional<QStringList> hc = member_components(h);
            if (!hc || hc->isEmpty() || !parents_plain(dest, *hc))
                return refuse(QStringLiteral("hard link out of the package: ") + name);
            struct stat hs {};
            if (!lstat_path(join_under(dest, *hc), &hs) || !S_ISREG(hs.st_mode))
                return refuse(QStringLiteral("hard link to something not a file: ") + name);
            archive_entry_set_hardlink(e, local(join_under(dest, *hc)).constData());
        } else if (type == AE_IFLNK) {
            const QString t = QString::fromLocal8Bit(archive_entry_symlink(e));
            QStringList stack = comps->mid(0, comps->size() - 1);
            if (!resolve_inside(dest, stack, t))
                return refuse(QStringLiteral("link points out of the package: ") + name);
        } else if (type == AE_IFREG) {
            archive_entry_set_perm(e, file_mode(archive_entry_perm(e)));
        } else if (type == AE_IFDIR) {
            archive_entry_set_perm(e, 0755);
        } else {
            return refuse(QStringLiteral("device, pipe or socket member: ") + name);
        }
        archive_entry_set_pathname(e, local(target_path).constData());

        if (archive_write_header(out.a, e) < ARCHIVE_WARN)
            return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ")
                          + QString::fromUtf8(archive_error_string(out.a)));
        if (!hard && type == AE_IFREG) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int rd = archive_read_data_block(in.a, &buf, &size, &offset);
                if (rd == ARCHIVE_EOF)
                    break;
                if (rd < ARCHIVE_WARN)
                    return refuse(QStringLiteral("broken package: ") + QString::fromUtf8(archive_error_string(in.a)));
                if (archive_write_data_block(out.a, buf, size, offset) < ARCHIVE_WARN)
                    return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ")
                                  + QString::fromUtf8(archive_error_string(out.a)));
            }
        }
        if (archive_write_finish_entry(out.a) < ARCHIVE_WARN)
            return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ")
                          + QString::fromUtf8(archive_error_string(out.a)));
    }
    if (archive_write_close(out.a) < ARCHIVE_WARN)
        return refuse(QStringLiteral("cannot finish: ") + QString::fromUtf8(archive_error_string(out.a)));

    // Links are checked once more against the finished tree: a later member
    // may have changed where an earlier link leads.
    QDirIterator it(dest, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st {};
        if (!lstat_path(p, &st) || !S_ISLNK(st.st_mode))
            continue;
        const QString rel = QDir(dest).relativeFilePath(p);
        QStringList stack = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        stack.removeLast();
        if (!resolve_inside(dest, stack, read_link(p)))
            return refuse(QStringLiteral("link points out of the package: ") + rel);
    }
    return true;
}

QString install_dir()
{
    return paths::data_dir() + QStringLiteral("/mangohud");
}
QString script_path()
{
    return install_dir() + QStringLiteral("/usr/bin/mangohud");
}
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
QString steam_override()
{
    return apps_dir() + QStringLiteral("/steam.desktop");
}
QString steam_backup()
{
    return apps_dir() + QStringLiteral("/steam.desktop.zrbak");
}

void set_system_steam_entries(const QStringList& candidates)
{
    steam_entries_override() = candidates;
}

QStringList system_steam_entries()
{
    if (!steam_entries_override().isEmpty())
        return steam_entries_override();
    return {QStringLiteral("/usr/share/applications/steam.desktop"),
            QStringLiteral("/usr/local/share/applications/steam.desktop")};
}

std::optional<QString> _bundle_tar(const QString& pro_dir)
{
    QStringList candidates;
    const QByteArray env = qgetenv("ZANDREL_MANGOHUD_BUNDLE");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env);
    const QByteArray appdir = qgetenv("APPDIR");
    if (!appdir.isEmpty())
        candidates << QString::fromLocal8Bit(appdir) + QStringLiteral("/usr/share/mangohud/MangoHud-package.tar");
    candidates << (pro_dir.isEmpty() ? datadirs::pro_dir() : pro_dir) + QStringLiteral("/vendor/MangoHud-package.tar");
    for (const QString& c : candidates)
        if (is_regular_file(c))
            return c;
    return std::nullopt;
}

void _fix_script_paths(const QString& script, const QString& install)
{
    const std::optional<QByteArray> text = fileio::read_all(script);
    if (!text)
        return;
    QByteArray fixed = *text;
    fixed.replace("/usr/lib/mangohud", local(install) + "/usr/lib/mangohud");
    if (fixed == *text)
        return;
    if (fileio::replace(script, fixed, {0755, {}}))
        ::chmod(local(script).constData(), 0755);
}

std::optional<ExtractedCopy> _extract_bundle()
{
    const QString install = install_dir();
    const ExtractedCopy copy {script_path(), lib_dir()};
    if (is_regular_file(copy.script))
        return copy;
    const std::optional<QString> tar = _bundle_tar();
    if (!tar)
        return std::nullopt;
    const QString parent = QFileInfo(install).absolutePath();
    if (!paths::make_dirs(parent))
        return std::nullopt;
    // Unpacked beside the install directory and renamed into place only
    // when complete, so a broken or interrupted unpacking is never used.
    QByteArray tmpl = local(parent) + "/.mangohud-extract-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return std::nullopt;
    const QString tmp = QString::fromLocal8Bit(tmpl);
    QString why;
    bool ok = safe_extract(*tar, tmp, &why);
    if (ok) {
        const QString tmp_script = tmp + QStringLiteral("/usr/bin/mangohud");
        _fix_script_paths(tmp_script, install);
        ok = is_regular_file(tmp_script);
        if (!ok)
            why = QStringLiteral("the package has no launcher script");
    }
    if (ok) {
        ::chmod(tmpl.constData(), 0755);
        // Whatever stands at the install directory without a launcher
        // script is a leftover; it makes way for the complete copy.
        ok = remove_tree(install) && ::rename(tmpl.constData(), local(install).constData()) == 0;
        if (!ok)
            why = QStringLiteral("cannot move the unpacked copy into place");
    }
    if (!ok) {
        qCWarning(lc_mangohud) << "MangoHud package not unpacked:" << why;
        remove_tree(tmp);
        return std::nullopt;
    }
    return is_regular_file(copy.script) ? std::optional<ExtractedCopy>(copy) : std::nullopt;
}

std::optional<QString> extracted_library()
{
    const std::optional<ExtractedCopy> copy = _extract_bundle();
    if (!copy)
        return std::nullopt;
    const QString so = copy->lib_dir + QStringLiteral("/libMangoHud.so");
    return is_regular_file(so) ? std::optional<QString>(so) : std::nullopt;
}

bool _write_auto_config(const QString& pci_dev)
{
    static const QRegularExpression pci_re(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$"));
    QString text = QStringLiteral("output_folder=") + fps::fps_log_dir() + QLatin1Char('\n');
    text += QStringLiteral("log_interval=100\nautostart_log=1\nfps_only=1\nalpha=0\nbackground_alpha=0\n");
    if (pci_re.match(pci_dev).hasMatch())
        text += QStringLiteral("pci_dev=") + pci_dev + QLatin1Char('\n');
    return paths::make_dirs(paths::config_dir()) && fileio::replace(config_path(), text.toUtf8());
}

bool _write_private_layer(const QString& so_path)
{
    json::Value layer = json::Value::object();
    layer.add(QStringLiteral("name"), "VK_LAYER_ZANDREL_mangohud");
    layer.add(QStringLiteral("type"), "GLOBAL");
    layer.add(QStringLiteral("api_version"), "1.3.0");
    layer.add(QStringLiteral("library_path"), QFileInfo(so_path).absoluteFilePath());
    layer.add(QStringLiteral("implementation_version"), "1");
    layer.add(QStringLiteral("description"), "Zandrel Pro: FPS capture (private layer)");
    layer.add(QStringLiteral("functions"), json::Value::object().add(QStringLiteral("vkNegotiateLoaderLayerInterfaceVersion"),
                                                                       "vkNegotiateLoaderLayerInterfaceVersion"));
    layer.add(QStringLiteral("enable_environment"), json::Value::object().add(QString::fromLatin1(ENABLE_VAR), "1"));
    layer.add(QStringLiteral("disable_environment"), json::Value::object().add(QStringLiteral("DISABLE_MANGOHUD"), "1"));
    json::Value doc = json::Value::object();
    doc.add(QStringLiteral("file_format_version"), "1.0.0");
    doc.add(QStringLiteral("layer"), std::move(layer));
    return paths::make_dirs(layer_dir()) && fileio::replace(layer_manifest(), doc.dump(2));
}

QString shell_quote(const QString& s)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_@%+=:,./-]"));
    if (s.isEmpty())
        return QStringLiteral("''");
    if (!unsafe.match(s).hasMatch())
        return s;
    QString q = s;
    q.replace(QLatin1String("'"), QLatin1String("'\"'\"'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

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
    return QStringLiteral("env ") + QString::fromLatin1(ENABLE_VAR) + QStringLiteral("=1 MANGOHUD_CONFIGFILE=") + word
        + QLatin1Char(' ');
}

QString steam_override_text(const QString& base, const QString& prefix)
{
    QStringList lines = base.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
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
    const QStringList jsons = QDir(layer_dir()).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& n : jsons)
        if (n.startsWith(QLatin1String("MangoHud")))
            return true;
    return false;
}

bool auto_fps_enabled()
{
    return QFileInfo::exists(layer_manifest());
}

AutoFpsStatus auto_fps_status()
{
    return {auto_fps_enabled(), _existing_user_mangohud()};
}

namespace {

bool is_own_override(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("Exec=") && line.contains(ENABLE_VAR))
            return true;
    return false;
}

// A copy of `src` at `dst` with the same mode and times.
bool copy_with_times(const QString& src, const QString& dst)
{
    struct stat st {};
    if (::stat(local(src).constData(), &st) != 0)
        return false;
    const std::optional<QByteArray> data = fileio::read_all(src);
    if (!data || !fileio::replace(dst, *data, {0600, {}}))
        return false;
    const int fd = ::open(local(dst).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 && ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

enum class SteamStep { Written, NoSystemEntry, Failed };

struct SteamRecord {
    bool system_found = false;
    std::optional<QString> backup;  // steam_native_backup (nothing: null)
    bool written = false;           // steam_native
};

SteamStep inject_steam_native(SteamRecord& rec, const QString& prefix)
{
    const std::optional<QString> sys = _steam_native_src();
    if (!sys)
        return SteamStep::NoSystemEntry;
    rec.system_found = true;
    const QString user = steam_override();
    const QString backup = steam_backup();
    std::optional<QByteArray> base;
    if (QFileInfo::exists(user)) {
        base = fileio::read_all(user);
        if (!base)
            return SteamStep::Failed;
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
        base = fileio::read_all(*sys);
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
    const QJsonValue backup = rec.value(QStringLiteral("steam_native_backup"));
    const QJsonValue native = rec.value(QStringLiteral("steam_native"));
    struct stat st {};
    if (backup.isString() && !backup.toString().isEmpty() && lstat_path(steam_backup(), &st) && S_ISREG(st.st_mode)) {
        if (::rename(local(steam_backup()).constData(), local(steam_override()).constData()) != 0)
            qCWarning(lc_mangohud) << "cannot restore the Steam entry:" << strerror(errno);
    } else if (native.isString() && !native.toString().isEmpty()) {
        ::unlink(local(steam_override()).constData());
    }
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
    const std::optional<QString> so = extracted_library();
    if (!so)
        return failure(QStringLiteral("mangohud-unavailable"));
    if (!fps::is_fps_log_dir_safe())
        return failure(QStringLiteral("fps-log-dir-unsafe"));
    const std::optional<QString> prefix = _env_prefix();
    if (!prefix)
        return failure(QStringLiteral("config-path-unsafe"), config_path());
    if (!_write_auto_config(pci_dev))
        return failure(QStringLiteral("write-failed"), config_path());
    if (!_write_private_layer(*so))
        return failure(QStringLiteral("write-failed"), layer_manifest());
    // From here on a failure takes the install back, so that capture is
    // never left on without a record that can undo it.
    SteamRecord steam;
    QStringList launchers;
    const SteamStep step = inject_steam_native(steam, *prefix);
    if (step == SteamStep::Failed) {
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
        undo(QJsonDocument::fromJson(rec_text).object());
        ::unlink(local(record_path()).constData());
        return failure(QStringLiteral("write-failed"), record_path());
    }
    AutoFpsInstallResult r;
    r.ok = true;
    r.launchers = launchers;
    r.flatpak_detected = flatpaks;
    r.existing_mangohud = _existing_user_mangohud();
    return r;
}

void uninstall_auto_fps()
{
    undo(fileio::read_json_object(record_path()));
    ::unlink(local(record_path()).constData());
}

}  // namespace mangohud_setup
